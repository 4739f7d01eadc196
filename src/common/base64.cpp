/*
 * Decodes strict base64 text into bytes. A table built at compile time maps every byte to its
 * six-bit value, or to the invalid marker when the byte is outside the alphabet. decode_base64
 * turns each full group of four symbols, except the last, straight into three bytes. It then
 * checks the final group on its own for where its padding sits, its length, its padding count and
 * zero unused bits before adding its bytes.
 */
#include "common/base64.h"

#include <array>
#include <fmt/format.h>

namespace pemola::common {

namespace {

constexpr std::uint8_t invalid = 0xFF;
constexpr char pad = '=';

constexpr std::array<std::uint8_t, 256> make_table()
{
    std::array<std::uint8_t, 256> table {};
    table.fill(invalid);
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < alphabet.size(); ++i)
        table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
    return table;
}

constexpr auto table = make_table();

std::uint8_t sextet(char c) { return table[static_cast<unsigned char>(c)]; }

std::string invalid_symbol(char c, std::size_t offset)
{
    return fmt::format("Invalid symbol {}, offset {}.", static_cast<unsigned char>(c), offset);
}

} // namespace

std::expected<std::vector<std::uint8_t>, std::string> decode_base64(std::string_view text)
{
    std::size_t size = text.size();
    std::size_t remainder = size % 4;

    // A stray last byte (typically a trailing line break) is reported as such rather than as a
    // length fault.
    if (remainder == 1 && text.back() != pad && sextet(text.back()) == invalid)
        return std::unexpected(invalid_symbol(text.back(), size - 1));

    // Every quad but the last is plain data; the last one (complete or not) may carry padding.
    std::size_t body = size - remainder;
    // When the length is a multiple of four, the last full quad is left to the tail loop, since it
    // may hold padding: for 8 symbols the plain loop covers 0..3 and the tail covers 4..7.
    if (remainder == 0 && body >= 4)
        body -= 4;

    std::vector<std::uint8_t> out;
    out.reserve((size + 3) / 4 * 3);
    for (std::size_t i = 0; i < body; i += 4) {
        std::uint32_t bits = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            std::uint8_t v = sextet(text[i + k]);
            if (v == invalid)
                return std::unexpected(invalid_symbol(text[i + k], i + k));
            bits = bits << 6 | v;
        }
        out.push_back(static_cast<std::uint8_t>(bits >> 16));
        out.push_back(static_cast<std::uint8_t>(bits >> 8));
        out.push_back(static_cast<std::uint8_t>(bits));
    }

    // The last group: up to four symbols, padding only at its end and only after two symbols.
    std::uint32_t bits = 0;
    std::size_t symbols = 0;
    std::size_t padding = 0;
    std::size_t first_padding = 0;
    char last_symbol = 0;
    for (std::size_t i = body; i < size; ++i) {
        char c = text[i];
        if (c == pad) {
            if (i - body < 2)
                return std::unexpected(invalid_symbol(c, i));
            if (padding == 0)
                first_padding = i;
            ++padding;
            continue;
        }
        if (padding > 0)
            return std::unexpected(invalid_symbol(pad, first_padding));
        std::uint8_t v = sextet(c);
        if (v == invalid)
            return std::unexpected(invalid_symbol(c, i));
        last_symbol = c;
        // Symbols are packed from bit 31 down, so the first lands in bits 26..31 and the bytes are
        // read from bits 24..31, 16..23 and 8..15.
        bits |= static_cast<std::uint32_t>(v) << (26 - 6 * symbols);
        ++symbols;
    }
    if (size > 0 && symbols < 2)
        return std::unexpected(fmt::format("Invalid input length: {}", body + symbols));
    // Unpadded tails fail here: "QQ" gives 2 symbols and no padding, and "QQ=" gives 3, neither a
    // multiple of four.
    if ((symbols + padding) % 4 != 0)
        return std::unexpected(std::string("Invalid padding"));

    std::size_t whole_bytes = symbols * 6 / 8;
    // Masks the bits below the whole bytes. "QQ==" has 2 symbols, 12 bits and 1 whole byte, so
    // bits 20..23 from the second symbol must be zero. Empty input has no symbols, so the mask is
    // all ones and bits is 0.
    std::uint32_t unused_mask = whole_bytes == 0 ? ~0u : ~0u >> (whole_bytes * 8);
    if ((bits & unused_mask) != 0)
        return std::unexpected(fmt::format(
            "Invalid last symbol {}, offset {}.", static_cast<unsigned char>(last_symbol), body + symbols - 1));
    for (std::size_t k = 0; k < whole_bytes; ++k)
        out.push_back(static_cast<std::uint8_t>(bits >> (24 - 8 * k)));
    return out;
}

} // namespace pemola::common
