/*
 * Checks that Framer turns a stream of length-prefixed frames back into the payloads that made it,
 * however the stream arrives: split at each possible point, fed one byte at a time, or written
 * through prepare and commit. drain pulls payloads with next until it stops returning Frame. The
 * last test feeds bare prefixes to check the size limit, and checks that a refusal lasts.
 */
#include "tws/framer.h"
#include "tws/message_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pemola::tws {
namespace {

// A handshake answer and three messages, one of them empty and one long enough (`long_bytes`) to
// make the buffer grow.
std::vector<std::string> canned_payloads(std::size_t long_bytes = 3000)
{
    // The explicit counts are needed because the literals hold NULs, where the pointer-only string
    // constructor would stop. The empty message checks that a zero-length frame still comes out as
    // a Frame.
    return {
        std::string("178\0"
                    "20240102 09:30:00 EST\0",
            26),
        std::string("9\0"
                    "1\0"
                    "42\0",
            8),
        std::string(),
        std::string(long_bytes, 'x') + std::string(1, '\0'),
    };
}

std::string frames_of(std::vector<std::string> const& payloads)
{
    std::string bytes;
    for (auto const& payload : payloads) {
        bytes += frame_raw(payload);
    }
    return bytes;
}

// Stops at the first status other than Frame, normally NeedMore once the buffered bytes run out.
// An empty payload still comes out as an empty string.
std::vector<std::string> drain(Framer& framer)
{
    std::vector<std::string> out;
    std::string_view payload;
    while (framer.next(payload) == FrameStatus::Frame) {
        out.emplace_back(payload);
    }
    return out;
}

TEST(Framer, SameMessagesWhereverTheStreamIsSplit)
{
    auto const payloads = canned_payloads();
    auto const bytes = frames_of(payloads);
    // cut runs up to and including the full size, so an empty first feed and an empty second feed
    // are both tried, along with cuts inside each prefix and each payload.
    for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        Framer framer;
        framer.feed(std::string_view(bytes).substr(0, cut));
        auto got = drain(framer);
        framer.feed(std::string_view(bytes).substr(cut));
        auto rest = drain(framer);
        got.insert(got.end(), rest.begin(), rest.end());
        ASSERT_EQ(got, payloads);
    }
}

TEST(Framer, SameMessagesFedByteByByte)
{
    auto const payloads = canned_payloads();
    auto const bytes = frames_of(payloads);
    Framer framer;
    std::vector<std::string> got;
    for (char byte : bytes) {
        framer.feed(std::string_view(&byte, 1));
        auto some = drain(framer);
        got.insert(got.end(), some.begin(), some.end());
    }
    EXPECT_EQ(got, payloads);
}

TEST(Framer, ReadsIntoPreparedRoom)
{
    // Rooms of 1000 bytes against a 200,000-byte payload make that one frame arrive over many
    // commits.
    auto const payloads = canned_payloads(200'000);
    auto const bytes = frames_of(payloads);
    Framer framer;
    std::vector<std::string> got;
    for (std::size_t at = 0; at < bytes.size();) {
        auto room = framer.prepare(1000);
        // Only the bytes actually copied are committed, so a room larger than what is left of the
        // stream does no harm.
        auto const count = std::min(room.size(), bytes.size() - at);
        std::copy_n(bytes.data() + at, count, room.data());
        framer.commit(count);
        at += count;
        auto some = drain(framer);
        got.insert(got.end(), some.begin(), some.end());
    }
    EXPECT_EQ(got, payloads);
}

TEST(Framer, RefusesMessagesOverTheLimitForGood)
{
    struct Case {
        std::string name;
        std::uint32_t length;
        FrameStatus expected;
    };
    // 16u * 1024 * 1024 is 16,777,216. With only the prefix fed, a frame of exactly that length
    // waits as NeedMore, while any longer one is refused as soon as the prefix is read.
    std::vector<Case> const cases {
        { "at the limit waits for the bytes", 16u * 1024 * 1024, FrameStatus::NeedMore },
        { "one byte over is refused", 16u * 1024 * 1024 + 1, FrameStatus::TooLong },
        { "largest prefix is refused", 0xffffffffu, FrameStatus::TooLong },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Framer framer;
        // The prefix is written high byte first, and each cast keeps the low eight bits of its
        // shift, so 16,777,217 becomes the bytes 01 00 00 01.
        std::string const prefix { static_cast<char>(c.length >> 24), static_cast<char>(c.length >> 16),
            static_cast<char>(c.length >> 8), static_cast<char>(c.length) };
        framer.feed(prefix);
        std::string_view payload;
        EXPECT_EQ(framer.next(payload), c.expected);
        if (c.expected == FrameStatus::TooLong) {
            EXPECT_EQ(framer.refused_length(), c.length);
            // A whole valid frame fed after the refusal changes nothing, so a refused stream stays
            // refused.
            framer.feed(frame_raw("9"));
            EXPECT_EQ(framer.next(payload), FrameStatus::TooLong);
        }
    }
}

} // namespace
} // namespace pemola::tws
