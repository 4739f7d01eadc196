#pragma once
// Cuts the incoming byte stream into message payloads: each is announced by a 4-byte big-endian
// length. Reads go straight into the framer's buffer (`prepare`, then `commit`), and payloads are
// handed out as views into it, so a message is never copied on its way to the decoder.
//
// Kept free of std::expected and Asio: the fuzzer builds this file with clang.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace pemola::tws {

// TWS's own limit for one message is just under 16 MiB; anything longer is a broken stream.
inline constexpr std::size_t max_message_bytes = 16 * 1024 * 1024;

enum class FrameStatus { Frame, NeedMore, TooLong };

class Framer {
public:
    explicit Framer(std::size_t max_payload_bytes = max_message_bytes);

    // Room for at least `at_least` more bytes at the end of the buffer. Invalidates every payload
    // handed out before.
    std::span<char> prepare(std::size_t at_least);
    // Marks `count` bytes of the last `prepare` as received.
    void commit(std::size_t count);
    // prepare + copy + commit, for tests and the fuzzer.
    void feed(std::string_view bytes);

    // The next complete payload, valid until the next `prepare` or `feed`. TooLong is final: the
    // framer stays in that state, since the stream cannot be resynchronised.
    FrameStatus next(std::string_view& payload);
    // The length announced by the frame that was too long.
    std::uint64_t refused_length() const noexcept { return m_refused_length; }

private:
    std::vector<char> m_buffer;
    std::size_t m_begin = 0; // first byte not yet handed out
    std::size_t m_end = 0;   // one past the last received byte
    std::size_t m_max_payload;
    std::uint64_t m_refused_length = 0;
};

} // namespace pemola::tws
