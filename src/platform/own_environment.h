#pragma once
// Variables the application sets in its own environment for its own sake (a UTF-8 locale for the
// web view, the script engine's tuning), which the web view's processes inherit, and the
// environment that programs started for the user get instead: the one the user started us with.

#include <string>
#include <vector>

namespace pemola::platform {

enum class WhenSet { Replace, Keep };

// Sets `name` to `value` in this process's environment; with WhenSet::Keep a value already set is
// left alone. What was there before is kept for user_environment. Call before other threads start.
void set_own_variable(std::string const& name, std::string const& value, WhenSet when_set);

// An own variable as the user had it: `set` false when the user had not set it.
struct UserVariable {
    std::string name;
    bool set = false;
    std::string value;
};
std::vector<UserVariable> user_variables();

// This process's environment ("NAME=value" entries) with every own variable as the user had it.
std::vector<std::string> user_environment();

} // namespace pemola::platform
