/*
 * Tests decode_base64, which yields either the bytes or an error text. The decoding cases cover
 * padded groups, the '+' and '/' symbols and binary output. The refusal cases pin the exact
 * messages: a bad byte with its value and offset, missing or partial padding, a length leaving one
 * stray symbol, and a last symbol whose unused bits are set. A last test encodes every byte value
 * by hand, repeated one to three times, and expects each to decode back.
 */
#include "common/base64.h"

#include <gtest/gtest.h>

namespace pemola::common {
namespace {

// Copies the bytes into a string so they compare against string literals and print readably on
// failure.
std::string as_text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(Base64, Decodes)
{
    struct Case {
        const char* name;
        std::string input;
        std::string expected;
    };
    // Every 4 symbols give 3 bytes. In "Zg==", Z (25) and g (32) give bits 011001 100000, so the
    // byte is 01100110, 'f'. The 40 'A's decode to 30 zero bytes.
    const Case cases[] = {
        { "empty", "", "" },
        { "one byte", "Zg==", "f" },
        { "two bytes", "Zm8=", "fo" },
        { "three bytes", "Zm9v", "foo" },
        { "several quads", "Zm9vYmFyYmF6cXV4", "foobarbazqux" },
        { "plus and slash", "+/+/", "\xfb\xff\xbf" },
        { "binary", "AAECAwT/", std::string("\x00\x01\x02\x03\x04\xff", 6) },
        { "long input", std::string(40, 'A') + "Zm8=", std::string(30, '\0') + "fo" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto decoded = decode_base64(c.input);
        ASSERT_TRUE(decoded.has_value()) << decoded.error();
        EXPECT_EQ(as_text(*decoded), c.expected);
    }
}

TEST(Base64, RefusesWithTheDecoderMessage)
{
    struct Case {
        const char* name;
        std::string input;
        std::string error;
    };
    // In "Zh==", h is 33 (100001), and its low four bits would follow the single byte, so they
    // must be zero; 104 is the byte value of 'h' at offset 1. The stray newline case expects
    // offset 8, not the earlier newline at offset 2.
    const Case cases[] = {
        { "missing padding after two symbols", "Zg", "Invalid padding" },
        { "missing padding after three symbols", "Zm8", "Invalid padding" },
        { "half the padding", "Zg=", "Invalid padding" },
        { "padding on a full group", "Zm9v=", "Invalid symbol 61, offset 4." },
        { "line break inside", "Zm9v\nYmFy", "Invalid symbol 10, offset 4." },
        { "trailing line break", "Zm9vYmFy\n", "Invalid symbol 10, offset 8." },
        { "trailing line break is named before an earlier fault", "Zm\n9YmFy\n", "Invalid symbol 10, offset 8." },
        { "trailing CR LF", "Zm9v\r\n", "Invalid symbol 13, offset 4." },
        { "blank", "Zm9v YmFy", "Invalid symbol 32, offset 4." },
        { "URL-safe alphabet", "Zm9v-_8=", "Invalid symbol 45, offset 4." },
        { "data URL prefix", "data:image/png;base64,iVBO", "Invalid symbol 58, offset 4." },
        { "non-ASCII byte", "Zm\xc3\xa9v", "Invalid symbol 195, offset 2." },
        { "padding in the middle", "Zg==Zg==", "Invalid symbol 61, offset 2." },
        { "padding first in the last group", "Zm9v====", "Invalid symbol 61, offset 4." },
        { "padding second in the last group", "Zm9vZ===", "Invalid symbol 61, offset 5." },
        { "symbol after padding", "Zm9vZg=v", "Invalid symbol 61, offset 6." },
        { "only padding", "====", "Invalid symbol 61, offset 0." },
        { "single symbol", "Z", "Invalid input length: 1" },
        { "one symbol after whole groups", "Zm9vYmFyZ", "Invalid input length: 9" },
        { "one symbol and padding", "Zm9vZ=", "Invalid symbol 61, offset 5." },
        { "unused bits set after two symbols", "Zh==", "Invalid last symbol 104, offset 1." },
        { "unused bits set after three symbols", "Zm9=", "Invalid last symbol 57, offset 2." },
        { "unused bits set, unpadded", "Zh", "Invalid padding" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto decoded = decode_base64(c.input);
        ASSERT_FALSE(decoded.has_value());
        EXPECT_EQ(decoded.error(), c.error);
    }
}

TEST(Base64, EveryByteValueAtEveryPositionOfTheLastGroup)
{
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // 3 lengths times 256 values give 768 single-group inputs, covering every padding form.
    for (int length = 1; length <= 3; ++length) {
        for (int value = 0; value < 256; ++value) {
            std::string bytes(static_cast<std::size_t>(length), static_cast<char>(value));
            // Encode by hand.
            std::uint32_t bits = 0;
            for (char b : bytes)
                bits = bits << 8 | static_cast<unsigned char>(b);
            // Moves the bytes to the top of 24 bits; for example, length 1 with value 0xFF gives
            // 0xFF0000.
            bits <<= 8 * (3 - length);
            std::string text;
            // Takes length + 1 symbols of 6 bits each, from bit 18 down. 0xFF0000 gives 111111 and
            // 110000, that is '/' and 'w', and the padding then makes "/w==". The unused bits are
            // zero by construction, so the decoder must accept every such group.
            for (int k = 0; k < length + 1; ++k)
                text.push_back(alphabet[(bits >> (18 - 6 * k)) & 63]);
            text.append(static_cast<std::size_t>(3 - length), '=');
            auto decoded = decode_base64(text);
            ASSERT_TRUE(decoded.has_value()) << text;
            ASSERT_EQ(as_text(*decoded), bytes);
        }
    }
}

} // namespace
} // namespace pemola::common
