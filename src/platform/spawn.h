#pragma once
// Starting a program for the user: directly (no shell), in its own session, not waited for.

#include <expected>
#include <filesystem>
#include <string>
#include <sys/types.h>
#include <system_error>
#include <vector>

namespace pemola::platform {

// Starts `program` (a path; PATH is not searched) with `arguments` after argument 0, in
// `working_folder` when one is given. Answers the new process id once the program has been
// executed, or the system's error when it could not be (missing, not executable, not a format the
// system runs, the working folder unusable). The child gets a clean signal state and none of our descriptors beyond 0-2,
// and is reaped in the background when it ends, so no zombie stays. Blocking only for the start.
std::expected<pid_t, std::error_code> start_program(std::filesystem::path const& program,
    std::vector<std::string> const& arguments, std::filesystem::path const& working_folder = {});

} // namespace pemola::platform
