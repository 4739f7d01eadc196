// Feeds arbitrary bytes to the updater's readers of outside text: the URL reader, the version
// reader, the date reader and the manifest reader. The first byte picks the reader. Whatever the
// bytes, each must end in a value or a failure text: never a crash, an overrun or a hang. What the
// URL and version readers write back must read as the same value again.

#include "update/date_time.h"
#include "update/manifest.h"
#include "update/url.h"
#include "update/version.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace pemola::update;

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

void fuzz_url(std::string_view text)
{
    auto read = read_url(text);
    if (auto* url = std::get_if<Url>(&read)) {
        auto again = read_url(url->href);
        check(std::holds_alternative<Url>(again));
        check(std::get<Url>(again).href == url->href);
    }
}

void fuzz_version(std::string_view text)
{
    auto read = read_version(text);
    if (auto* version = std::get_if<Version>(&read)) {
        auto again = read_version(version_text(*version));
        check(std::holds_alternative<Version>(again));
        check(std::get<Version>(again) == *version);
        check(compare_versions(*version, *version) == 0);
    }
    (void)read_version_after_v(text);
}

void fuzz_date(std::string_view text)
{
    auto read = read_date_time(text);
    if (auto* date = std::get_if<DateTime>(&read)) {
        check(date->month >= 1 && date->month <= 12 && date->day >= 1 && date->day <= 31);
        check(date->hour <= 23 && date->minute <= 59 && date->second <= 59 && date->nanosecond < 1'000'000'000);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    if (size < 1)
        return 0;
    std::string_view text(reinterpret_cast<char const*>(data + 1), size - 1);
    switch (data[0] % 4) {
    case 0:
        fuzz_url(text);
        break;
    case 1:
        fuzz_version(text);
        break;
    case 2:
        fuzz_date(text);
        break;
    default:
        (void)read_manifest(text);
        break;
    }
    return 0;
}
