// A later start asking the running copy to come to the front, against a copy played by the test on
// a socket of its own: what it answers, and one that never answers at all.

#include "host/host.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace pemola::host {
namespace {

using namespace std::chrono_literals;

// A private folder for the sockets, removed with the test.
class SocketFolder {
public:
    SocketFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "pemola-copy-XXXXXX").string();
        m_path = ::mkdtemp(pattern.data());
    }
    ~SocketFolder() { std::filesystem::remove_all(m_path); }
    std::string socket() const { return (m_path / "instance.sock").string(); }

private:
    std::filesystem::path m_path;
};

// A listening socket at `path`; -1 when one cannot be made.
int listen_at(const std::string& path)
{
    int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 1) != 0) {
        ::close(listener);
        return -1;
    }
    return listener;
}

// The running copy's side of one request: takes the request's line, then writes `parts` one by one
// and ends the connection, or holds it open without a word until `released`.
struct RunningCopy {
    std::vector<std::string> parts;
    bool silent = false;
};

void play(int listener, RunningCopy copy, std::shared_future<void> released, std::string& request)
{
    int connection = ::accept(listener, nullptr, nullptr);
    if (connection < 0)
        return;
    char byte = 0;
    while (!request.ends_with('\n') && ::read(connection, &byte, 1) == 1)
        request += byte;
    if (copy.silent)
        released.wait();
    for (const auto& part : copy.parts) {
        ::write(connection, part.data(), part.size());
        std::this_thread::sleep_for(10ms); // each part its own read on the other side
    }
    ::close(connection);
}

TEST(AskRunningCopy, OnlyTheWholeShownAnswerCountsAsShown)
{
    struct Case {
        const char* name;
        RunningCopy copy;
        bool shown;
    };
    const Case cases[] = {
        { "the copy brought its window forward", { { "shown\n" } }, true },
        { "the answer comes in pieces", { { "sh", "own", "\n" } }, true },
        { "a copy on its way out ends the connection without a word", { {} }, false },
        { "the connection ends inside the answer", { { "shown" } }, false },
        { "another answer", { { "busy\n" } }, false },
    };
    std::promise<void> never;
    auto const not_released = never.get_future().share();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SocketFolder folder;
        int listener = listen_at(folder.socket());
        ASSERT_GE(listener, 0);
        std::string request;
        std::thread copy(play, listener, c.copy, not_released, std::ref(request));
        EXPECT_EQ(ask_running_copy_to_show(folder.socket()), c.shown);
        copy.join();
        ::close(listener);
        EXPECT_EQ(request, "show\n");
    }
}

TEST(AskRunningCopy, NobodyServingIsNotShown)
{
    SocketFolder folder;
    EXPECT_FALSE(ask_running_copy_to_show(folder.socket()));
    // A socket file that an ended copy left behind, with nobody listening on it.
    int listener = listen_at(folder.socket());
    ASSERT_GE(listener, 0);
    ::close(listener);
    EXPECT_FALSE(ask_running_copy_to_show(folder.socket()));
}

// A copy that is stuck (its event loop held up) must not hold the new start with it: after a few
// seconds it counts as not answering, and the new start goes its own way.
TEST(AskRunningCopy, ACopyThatNeverAnswersCountsAsNotShownAfterAFewSeconds)
{
    SocketFolder folder;
    int listener = listen_at(folder.socket());
    ASSERT_GE(listener, 0);
    std::promise<void> release;
    std::string request;
    std::thread copy(play, listener, RunningCopy { {}, true }, release.get_future().share(), std::ref(request));
    auto asked = std::async(std::launch::async, [&] { return ask_running_copy_to_show(folder.socket()); });
    bool const answered = asked.wait_for(30s) == std::future_status::ready;
    release.set_value();
    copy.join();
    ::close(listener);
    ASSERT_TRUE(answered) << "still waiting for the silent copy after 30 s";
    EXPECT_FALSE(asked.get());
}

} // namespace
} // namespace pemola::host
