#include "tws/framer.h"

#include <algorithm>
#include <cstring>

namespace pemola::tws {

namespace {

constexpr std::size_t length_prefix_bytes = 4;

} // namespace

Framer::Framer(std::size_t max_payload_bytes) : m_max_payload(max_payload_bytes) { }

std::span<char> Framer::prepare(std::size_t at_least)
{
    if (m_begin == m_end) {
        m_begin = m_end = 0;
    }
    if (m_buffer.size() - m_end < at_least) {
        // Move the unread bytes to the front before growing, so the buffer only grows as far as
        // the largest message needs.
        if (m_begin > 0) {
            std::memmove(m_buffer.data(), m_buffer.data() + m_begin, m_end - m_begin);
            m_end -= m_begin;
            m_begin = 0;
        }
        if (m_buffer.size() - m_end < at_least) {
            // Doubling keeps a large message, read in many small chunks, from being copied over
            // and over as the buffer grows.
            m_buffer.resize(std::max(m_end + at_least, m_buffer.size() * 2));
        }
    }
    return { m_buffer.data() + m_end, m_buffer.size() - m_end };
}

void Framer::commit(std::size_t count) { m_end += std::min(count, m_buffer.size() - m_end); }

void Framer::feed(std::string_view bytes)
{
    // An empty buffer has no storage yet: memcpy must not see its null pointer, even for 0 bytes.
    if (bytes.empty()) {
        return;
    }
    auto const room = prepare(bytes.size());
    std::memcpy(room.data(), bytes.data(), bytes.size());
    commit(bytes.size());
}

FrameStatus Framer::next(std::string_view& payload)
{
    if (m_refused_length > 0) {
        return FrameStatus::TooLong;
    }
    auto const available = m_end - m_begin;
    if (available < length_prefix_bytes) {
        return FrameStatus::NeedMore;
    }
    auto const* prefix = reinterpret_cast<unsigned char const*>(m_buffer.data() + m_begin);
    auto const length = (std::uint64_t { prefix[0] } << 24) | (std::uint64_t { prefix[1] } << 16) |
        (std::uint64_t { prefix[2] } << 8) | std::uint64_t { prefix[3] };
    if (length > m_max_payload) {
        m_refused_length = length;
        return FrameStatus::TooLong;
    }
    if (available - length_prefix_bytes < length) {
        return FrameStatus::NeedMore;
    }
    payload = std::string_view(m_buffer.data() + m_begin + length_prefix_bytes, length);
    m_begin += length_prefix_bytes + length;
    return FrameStatus::Frame;
}

} // namespace pemola::tws
