#pragma once
// Helpers for the live-price tests: a private folder and reading a file back.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace pemola::broker::testing {

// Generous bound for "this should have happened by now"; only reached when a test fails.
inline constexpr std::chrono::seconds patience { 20 };

// A fresh folder under the test's temporary directory, removed afterwards.
class TempFolder {
public:
    TempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "pemola-live-XXXXXX").string();
        m_path = ::mkdtemp(pattern.data());
    }
    ~TempFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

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
