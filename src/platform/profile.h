#pragma once
// The user's profile folder, the root under which snapshot folders and the second TWS install
// root are found.

#include <filesystem>
#include <optional>

namespace pemola::platform {

// $HOME when it is set to an absolute path; nothing otherwise, so callers never build "full"
// paths relative to whatever the working directory happens to be.
std::optional<std::filesystem::path> profile_folder();

} // namespace pemola::platform
