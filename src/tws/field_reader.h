#pragma once
// Reads the NUL-terminated fields of one message payload, in order. A read that fails (no field
// left, or text where a number belongs) marks the reader failed; later reads return neutral values,
// so a decoder reads a whole message and checks `failed()` once at the end.
//
// Kept free of std::expected and Asio: the fuzzer builds this file with clang.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pemola::tws {

class FieldReader {
public:
    explicit FieldReader(std::string_view payload) noexcept;

    // The next field as it is. Bytes after the last NUL are not a field (TWS ends every field).
    std::string_view text(char const* name);
    std::string string(char const* name) { return std::string(text(name)); }
    // Optional minus sign and decimal digits, within 64 bits; an empty field reads as 0, as TWS
    // writes an unset integer.
    std::int64_t integer(char const* name);
    // Like `integer`, and within the range of int.
    int small_integer(char const* name);
    // A decimal number ("1.7976931348623157E308", "Infinity" included); empty reads as 0.
    double number(char const* name);
    // A number where empty means "unset": reads as NaN. Sizes, volumes and prices that may be absent.
    double optional_number(char const* name);
    void skip(std::size_t count = 1);

    // Fields not read yet (counts NULs; linear in the rest of the payload).
    std::size_t remaining_fields() const noexcept;
    bool failed() const noexcept { return !m_error.empty(); }
    std::string const& error() const noexcept { return m_error; }
    // Marks the message malformed with a reason of the caller's (the first reason is kept).
    void fail(std::string reason);

private:
    bool next_field(std::string_view& field, char const* name);
    double parse_number(std::string_view field, char const* name);

    std::string_view m_rest;
    std::size_t m_index = 0; // fields consumed, for error texts
    std::string m_error;
};

// Replaces TWS's "\uXXXX" escapes (how it sends non-ASCII text) with UTF-8. A lone surrogate
// becomes U+FFFD; anything that is not a complete escape is kept as it is.
std::string unescape_unicode(std::string_view text);

} // namespace pemola::tws
