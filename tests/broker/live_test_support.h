#pragma once
// Helpers for the live-price tests: reading a feed log back, and the shared test support.

#include "support/temp_folder.h"
#include "support/waiting.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace pemola::broker::testing {

using pemola::testing::patience;
using pemola::testing::TempFolder;

inline std::string read_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The messages of a feed log, without their time stamps.
inline std::vector<std::string> log_messages(const std::filesystem::path& path)
{
    std::vector<std::string> messages;
    std::istringstream lines(read_file(path));
    for (std::string line; std::getline(lines, line);)
        messages.push_back(line.size() > 20 ? line.substr(20) : line);
    return messages;
}

} // namespace pemola::broker::testing
