/*
 * Appends each field and its NUL to one string that starts with four placeholder bytes; finish
 * writes the payload length into those bytes, hands the string out and leaves the writer ready for
 * the next message. Numbers become text through std::to_chars.
 */
#include "tws/message_writer.h"

#include <array>
#include <charconv>
#include <cmath>

namespace pemola::tws {

namespace {

constexpr std::size_t length_prefix_bytes = 4;

void write_length(std::string& frame)
{
    // The prefix counts only the payload: a frame of 304 bytes announces 300, written as the bytes
    // 0, 0, 1, 44.
    auto const length = static_cast<std::uint32_t>(frame.size() - length_prefix_bytes);
    frame[0] = static_cast<char>((length >> 24) & 0xff);
    frame[1] = static_cast<char>((length >> 16) & 0xff);
    frame[2] = static_cast<char>((length >> 8) & 0xff);
    frame[3] = static_cast<char>(length & 0xff);
}

} // namespace

MessageWriter::MessageWriter() : m_bytes(length_prefix_bytes, '\0') { }

MessageWriter& MessageWriter::text(std::string_view value)
{
    m_bytes.append(value);
    m_bytes.push_back('\0');
    return *this;
}

MessageWriter& MessageWriter::integer(std::int64_t value)
{
    // 24 bytes hold the longest int64, "-9223372036854775808", which is 20 characters.
    std::array<char, 24> buffer {};
    auto const [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return text(std::string_view(buffer.data(), static_cast<std::size_t>(end - buffer.data())));
}

MessageWriter& MessageWriter::number(double value)
{
    if (!std::isfinite(value)) {
        return text({});
    }
    std::array<char, 32> buffer {};
    auto const [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return text(std::string_view(buffer.data(), static_cast<std::size_t>(end - buffer.data())));
}

MessageWriter& MessageWriter::boolean(bool value) { return text(value ? "1" : "0"); }

std::string MessageWriter::finish()
{
    write_length(m_bytes);
    std::string frame = std::move(m_bytes);
    // The moved-from string is refilled with the placeholder prefix, so the next message's first
    // field lands after it.
    m_bytes.assign(length_prefix_bytes, '\0');
    return frame;
}

std::string frame_raw(std::string_view payload)
{
    std::string frame(length_prefix_bytes, '\0');
    frame.append(payload);
    write_length(frame);
    return frame;
}

} // namespace pemola::tws
