#pragma once
// Pieces of the hand-over tests: a private temporary folder (also made the process's TMPDIR, where
// hand-over folders go), an installer that records how it was started, and a wait for its record.

#include "update/signer.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace pemola::update::testing {

// Thrown by the test's end-of-process and restart hooks, which must not return.
struct InstallerStarted { };
struct Restarted { };

class TemporaryFolder {
public:
    TemporaryFolder()
    {
        char name[] = "/tmp/pemola-handover-XXXXXX";
        if (!::mkdtemp(name))
            throw std::runtime_error("cannot make a temporary folder");
        m_path = name;
        if (char const* old = std::getenv("TMPDIR"))
            m_old_tmpdir = old;
        ::setenv("TMPDIR", m_path.c_str(), 1);
    }
    ~TemporaryFolder()
    {
        if (m_old_tmpdir)
            ::setenv("TMPDIR", m_old_tmpdir->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    std::filesystem::path const& path() const { return m_path; }

    // The hand-over folders made in it, besides the test's own files.
    std::vector<std::filesystem::path> handover_folders() const
    {
        std::vector<std::filesystem::path> found;
        for (auto const& entry : std::filesystem::directory_iterator(m_path)) {
            if (entry.path().filename().string().find("-updater-") != std::string::npos)
                found.push_back(entry.path());
        }
        return found;
    }

private:
    std::filesystem::path m_path;
    std::optional<std::string> m_old_tmpdir;
};

// A "#!" installer that writes its own path and arguments, one a line, to `record`.
inline std::string recording_installer(std::filesystem::path const& record)
{
    std::string out = record.string();
    return "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > '" + out + ".part' && mv '" + out + ".part' '" + out + "'\n";
}

// The lines of `path` once it exists; none after `patience`.
inline std::optional<std::vector<std::string>> wait_for_lines(
    std::filesystem::path const& path, std::chrono::seconds patience = std::chrono::seconds(20))
{
    auto deadline = std::chrono::steady_clock::now() + patience;
    while (!std::filesystem::exists(path)) {
        if (std::chrono::steady_clock::now() > deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);)
        lines.push_back(line);
    return lines;
}

} // namespace pemola::update::testing
