/*
 * Keeps, under one mutex, each own variable's value from before its first change, so that the
 * user's environment can be rebuilt from the live one. set_own_variable records the old value and
 * then overwrites it, user_variables hands out a copy of that record, and user_environment drops
 * own names from environ and puts back the recorded values that were set.
 */
#include "platform/own_environment.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <string_view>

extern char** environ;

namespace pemola::platform {
namespace {

struct Record {
    std::mutex mutex;
    std::vector<UserVariable> before;
};

Record& record()
{
    static Record r;
    return r;
}

} // namespace

void set_own_variable(std::string const& name, std::string const& value, WhenSet when_set)
{
    char const* current = std::getenv(name.c_str());
    // With Keep, a variable that is already set, even to an empty value, is neither recorded nor
    // changed.
    if (current && when_set == WhenSet::Keep)
        return;
    auto& r = record();
    std::lock_guard lock(r.mutex);
    // The first change is the one that holds the user's value.
    if (std::none_of(r.before.begin(), r.before.end(), [&](UserVariable const& v) { return v.name == name; }))
        r.before.push_back({ name, current != nullptr, current ? current : "" });
    ::setenv(name.c_str(), value.c_str(), 1);
}

std::vector<UserVariable> user_variables()
{
    auto& r = record();
    std::lock_guard lock(r.mutex);
    return r.before;
}

std::vector<std::string> user_environment()
{
    auto const changed = user_variables();
    std::vector<std::string> entries;
    for (char** entry = environ; *entry; ++entry) {
        std::string_view text(*entry);
        // An entry without '=' gives npos here, so its whole text counts as its name.
        auto name = text.substr(0, text.find('='));
        bool own = std::any_of(changed.begin(), changed.end(), [&](UserVariable const& v) { return v.name == name; });
        if (!own)
            entries.emplace_back(text);
    }
    for (auto const& variable : changed) {
        if (variable.set)
            entries.push_back(variable.name + "=" + variable.value);
    }
    return entries;
}

} // namespace pemola::platform
