#include "platform/spawn.h"

#include "platform/own_environment.h"

#include <cerrno>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>

namespace pemola::platform {
namespace {

class SpawnSetup {
public:
    SpawnSetup()
    {
        posix_spawn_file_actions_init(&m_actions);
        posix_spawnattr_init(&m_attributes);
    }
    ~SpawnSetup()
    {
        posix_spawn_file_actions_destroy(&m_actions);
        posix_spawnattr_destroy(&m_attributes);
    }
    SpawnSetup(SpawnSetup const&) = delete;
    SpawnSetup& operator=(SpawnSetup const&) = delete;

    int prepare(std::filesystem::path const& working_folder)
    {
        if (!working_folder.empty()) {
            if (int error = posix_spawn_file_actions_addchdir_np(&m_actions, working_folder.c_str()))
                return error;
        }
        // Our sockets (the TWS connection among them) must not live on in the child.
        if (int error = posix_spawn_file_actions_addclosefrom_np(&m_actions, 3))
            return error;

        // The runtime's threads block every signal, and we ignore SIGPIPE; the child must not
        // inherit either. Its own session keeps it alive when our terminal goes away.
        sigset_t none;
        sigemptyset(&none);
        sigset_t all;
        sigfillset(&all);
        posix_spawnattr_setsigmask(&m_attributes, &none);
        posix_spawnattr_setsigdefault(&m_attributes, &all);
        return posix_spawnattr_setflags(
            &m_attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
    }

    posix_spawn_file_actions_t const* actions() const { return &m_actions; }
    posix_spawnattr_t const* attributes() const { return &m_attributes; }

private:
    posix_spawn_file_actions_t m_actions;
    posix_spawnattr_t m_attributes;
};

void reap_in_background(pid_t pid)
{
    try {
        std::thread([pid] {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
        }).detach();
    } catch (std::system_error const&) {
        // Without a thread the child stays a zombie until we exit; the start itself succeeded.
    }
}

// The texts as the null-terminated list of pointers that exec takes; `texts` must outlive it.
std::vector<char*> null_terminated(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (auto& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

} // namespace

std::expected<pid_t, std::error_code> start_program(std::filesystem::path const& program,
    std::vector<std::string> const& arguments, std::filesystem::path const& working_folder)
{
    SpawnSetup setup;
    if (int error = setup.prepare(working_folder))
        return std::unexpected(std::error_code(error, std::generic_category()));

    std::vector<std::string> words { program.string() };
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv = null_terminated(words);
    // The program is the user's: it gets their environment, not what we set for ourselves.
    std::vector<std::string> environment = user_environment();
    std::vector<char*> envp = null_terminated(environment);

    pid_t pid = 0;
    // glibc's posix_spawn reports a failed chdir or exec of the child as its own result.
    if (int error =
            ::posix_spawn(&pid, words.front().c_str(), setup.actions(), setup.attributes(), argv.data(), envp.data()))
        return std::unexpected(std::error_code(error, std::generic_category()));
    reap_in_background(pid);
    return pid;
}

} // namespace pemola::platform
