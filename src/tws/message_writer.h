#pragma once
// Builds one framed message: a 4-byte big-endian length, then each field followed by a NUL.

#include <cstdint>
#include <string>
#include <string_view>

namespace pemola::tws {

class MessageWriter {
public:
    MessageWriter();

    MessageWriter& text(std::string_view value);
    MessageWriter& integer(std::int64_t value);
    // Shortest text that reads back as the same double; an unset (non-finite) value is empty.
    MessageWriter& number(double value);
    MessageWriter& boolean(bool value);

    // The frame, length prefix included. The writer is empty afterwards.
    std::string finish();

private:
    std::string m_bytes;
};

// Frames text that is not NUL-terminated, as the client's version range of the handshake.
std::string frame_raw(std::string_view payload);

} // namespace pemola::tws
