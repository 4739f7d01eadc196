/*
 * Builds minisign-style public-key and signature text from a libsodium Ed25519 key pair with a
 * random eight-byte key id. Each line is base64-encoded, then the whole text is base64-encoded
 * again. The free helpers convert between bytes, strings and base64, and with_trusted_comment
 * edits a finished signature without re-signing it.
 */
#include "update/signer.h"

#include "common/base64.h"

#include <sodium.h>

#include <cstdio>
#include <stdexcept>

namespace pemola::update::testing {
namespace {

std::string hex_id(std::array<std::uint8_t, 8> const& id)
{
    std::string out;
    // Walks the id from its last byte to its first, two upper-case digits each, so {0x01, ...,
    // 0x08} gives "0807060504030201"; the three-byte buffer holds the two digits and snprintf's
    // NUL.
    for (std::size_t i = id.size(); i-- > 0;) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02X", id[i]);
        out += digits;
    }
    return out;
}

std::string as_text(std::span<std::uint8_t const> data) { return std::string(data.begin(), data.end()); }

} // namespace

KeyPair::KeyPair()
{
    // libsodium must be started before the key and random calls below.
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium cannot start");
    crypto_sign_keypair(m_public.data(), m_secret.data());
    randombytes_buf(m_key_id.data(), m_key_id.size());
}

std::string KeyPair::public_key() const
{
    // "Ed" plus the 8-byte id and the 32-byte key make 42 bytes, 56 in base64; with the
    // 40-character comment prefix, 16 hex digits and two newlines the text is 114 bytes, which
    // encodes to the 152 characters the header promises.
    std::string record = "Ed" + as_text(m_key_id) + as_text(m_public);
    return base64("untrusted comment: minisign public key: " + hex_id(m_key_id) + "\n" + base64(record) + "\n");
}

std::string KeyPair::sign(std::span<std::uint8_t const> data, std::string const& trusted_comment, Hashing hashing,
    std::string_view line_end) const
{
    std::array<std::uint8_t, 64> digest {};
    std::span<std::uint8_t const> message = data;
    if (hashing == Hashing::Prehashed) {
        crypto_generichash(digest.data(), digest.size(), data.data(), data.size(), nullptr, 0);
        message = digest;
    }
    std::array<std::uint8_t, 64> signature {};
    crypto_sign_detached(signature.data(), nullptr, message.data(), message.size(), m_secret.data());
    // The global signature covers the file signature followed by the trusted comment, so changing
    // either one stops it matching.
    std::string signed_comment = as_text(signature) + trusted_comment;
    std::array<std::uint8_t, 64> global {};
    crypto_sign_detached(global.data(), nullptr, reinterpret_cast<std::uint8_t const*>(signed_comment.data()),
        signed_comment.size(), m_secret.data());
    std::string algorithm = hashing == Hashing::Prehashed ? "ED" : "Ed";
    std::string file = "untrusted comment: signature from the test's secret key";
    file += line_end;
    file += base64(algorithm + as_text(m_key_id) + as_text(signature));
    file += line_end;
    file += "trusted comment: " + trusted_comment;
    file += line_end;
    file += base64(as_text(global));
    file += line_end;
    return base64(file);
}

std::string KeyPair::sign_release(std::span<std::uint8_t const> data, std::string const& version) const
{
    return sign(data, "timestamp:1714564800\tfile:pemola-chart-installer\tversion:" + version);
}

std::string base64(std::string_view bytes)
{
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<unsigned char const*>(bytes.data()), bytes.size(),
        sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1); // the terminating NUL
    return out;
}

std::string unbase64(std::string_view text)
{
    auto decoded = common::decode_base64(text);
    if (!decoded)
        throw std::runtime_error(decoded.error());
    return std::string(decoded->begin(), decoded->end());
}

std::string with_trusted_comment(std::string const& signature, std::string const& trusted_comment)
{
    std::string file = unbase64(signature);
    // The + 1 skips the newline so start lands on the line's first letter; the replacement runs up
    // to the next '\n', and the global signature line after it is left as it was.
    std::size_t start = file.find("\ntrusted comment: ") + 1;
    std::size_t end = file.find('\n', start);
    file.replace(start, end - start, "trusted comment: " + trusted_comment);
    return base64(file);
}

std::vector<std::uint8_t> bytes(std::string_view text) { return std::vector<std::uint8_t>(text.begin(), text.end()); }

} // namespace pemola::update::testing
