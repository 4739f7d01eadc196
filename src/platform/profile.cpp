/*
 * Reads HOME from the environment and turns it down when it is unset, empty or does not start with
 * a slash.
 */
#include "platform/profile.h"

#include <cstdlib>

namespace pemola::platform {

std::optional<std::filesystem::path> profile_folder()
{
    char const* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/')
        return std::nullopt;
    return std::filesystem::path(home);
}

} // namespace pemola::platform
