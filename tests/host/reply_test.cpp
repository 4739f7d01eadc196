#include "host/reply.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace pemola::host {

namespace {

struct Recorder {
    std::mutex mutex;
    std::vector<std::pair<bool, std::string>> answers;

    Reply reply()
    {
        return Reply([this](bool ok, std::string body) {
            std::lock_guard lock(mutex);
            answers.emplace_back(ok, std::move(body));
        });
    }
};

} // namespace

TEST(Reply, TheFirstAnswerWinsAndLaterOnesAreDropped)
{
    Recorder recorder;
    {
        Reply reply = recorder.reply();
        Reply copy = reply;
        reply.ok("[1]");
        copy.error("late");
        reply.ok("[2]");
        EXPECT_TRUE(copy.answered());
    }
    ASSERT_EQ(recorder.answers.size(), 1u);
    EXPECT_EQ(recorder.answers[0], std::make_pair(true, std::string("[1]")));
}

TEST(Reply, DroppedUnansweredStillAnswersOnce)
{
    Recorder recorder;
    {
        Reply reply = recorder.reply();
        Reply copy = reply;
    }
    ASSERT_EQ(recorder.answers.size(), 1u);
    EXPECT_FALSE(recorder.answers[0].first);
}

TEST(Reply, RacingAnswersFromManyThreadsGiveExactlyOne)
{
    for (int round = 0; round < 200; ++round) {
        Recorder recorder;
        {
            Reply reply = recorder.reply();
            std::vector<std::thread> threads;
            for (int i = 0; i < 8; ++i)
                threads.emplace_back([reply, i]() mutable { i % 2 ? reply.ok("null") : reply.error("e"); });
            for (auto& t : threads)
                t.join();
        }
        ASSERT_EQ(recorder.answers.size(), 1u);
    }
}

} // namespace pemola::host
