/*
 * Verifies a downloaded package against the configured public key and the release's minisign
 * signature. verify_package decodes the key and the signature, each given as base64 of a text
 * file, and requires both to carry the same key id. It then checks the Ed25519 signature over the
 * package or over its BLAKE2b-512 digest, then the global signature over that signature plus the
 * trusted comment, and last the signed version. The first step that fails decides which
 * UpdateError is returned.
 */
#include "update/signature.h"

#include "common/base64.h"
#include "common/json_writer.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace pemola::update {
namespace {

// Each record starts with two algorithm bytes and then the key id. A public-key record is
// therefore 2 + 8 + 32 = 42 bytes, and a signature record 2 + 8 + 64 = 74 bytes.
constexpr std::size_t key_id_bytes = 8;
constexpr std::size_t public_key_record_bytes = 2 + key_id_bytes + crypto_sign_PUBLICKEYBYTES;
constexpr std::size_t signature_record_bytes = 2 + key_id_bytes + crypto_sign_BYTES;
constexpr std::string_view trusted_prefix = "trusted comment: ";
constexpr std::string_view version_field = "version:";

struct PublicKey {
    std::array<std::uint8_t, key_id_bytes> key_id {};
    std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> key {};
};

struct Signature {
    // True for "ED", meaning the signature covers the package's digest rather than its bytes.
    bool prehashed = false;
    std::array<std::uint8_t, key_id_bytes> key_id {};
    std::array<std::uint8_t, crypto_sign_BYTES> signature {};
    // Held without the "trusted comment: " prefix and without any CR: exactly the bytes the global
    // signature covers.
    std::string trusted_comment;
    std::array<std::uint8_t, crypto_sign_BYTES> global_signature {};
};

// Base64 of a text file: the decoder's failure, or bytes that are not text, are told apart.
std::expected<std::string, UpdateError> decoded_text(std::string_view base64)
{
    // A base64 failure keeps the decoder's own text. Decoded bytes that are not valid UTF-8
    // produce instead a message quoting the whole base64 input.
    auto bytes = common::decode_base64(base64);
    if (!bytes)
        return std::unexpected(UpdateError::signature_base64(bytes.error()));
    std::string text(bytes->begin(), bytes->end());
    if (!common::is_valid_utf8(text))
        return std::unexpected(UpdateError::signature_text(base64));
    return text;
}

// Splits on LF and drops one CR at the end of each line. A trailing newline yields a final empty
// line: "a\nb\n" gives "a", "b" and "". Empty text gives a single empty line.
std::vector<std::string_view> lines_of(std::string_view text)
{
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        std::string_view line =
            text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return lines;
}

// A line the decoder refuses and a line that decodes to the wrong length both become the same
// Encoding failure; the decoder's text is not kept.
std::expected<std::vector<std::uint8_t>, UpdateError> record(std::string_view line, std::size_t size)
{
    auto bytes = common::decode_base64(line);
    if (!bytes || bytes->size() != size)
        return std::unexpected(UpdateError::signature(SignatureFailure::Encoding));
    return std::move(*bytes);
}

// "Ed" signs the data itself, "ED" its BLAKE2b-512 digest; anything else is unknown.
std::expected<bool, UpdateError> prehashed(std::uint8_t first, std::uint8_t second)
{
    if (first != 'E' || (second != 'd' && second != 'D'))
        return std::unexpected(UpdateError::signature(SignatureFailure::Unsupported));
    return second == 'D';
}

std::expected<PublicKey, UpdateError> read_public_key(std::string_view pubkey)
{
    auto text = decoded_text(pubkey);
    if (!text)
        return std::unexpected(text.error());
    auto lines = lines_of(*text);
    // The first line is the untrusted comment and is never read; the key record is on the second
    // line.
    if (lines.size() < 2)
        return std::unexpected(UpdateError::signature(SignatureFailure::Encoding));
    auto bytes = record(lines[1], public_key_record_bytes);
    if (!bytes)
        return std::unexpected(bytes.error());
    // The key's algorithm bytes must be known, but their hashed-or-not answer is discarded: only
    // the signature's own bytes decide whether the package is hashed.
    if (auto algorithm = prehashed((*bytes)[0], (*bytes)[1]); !algorithm)
        return std::unexpected(algorithm.error());
    PublicKey key;
    std::copy_n(bytes->begin() + 2, key_id_bytes, key.key_id.begin());
    std::copy_n(bytes->begin() + 2 + key_id_bytes, key.key.size(), key.key.begin());
    return key;
}

std::expected<Signature, UpdateError> read_signature(std::string_view signature_text)
{
    auto text = decoded_text(signature_text);
    if (!text)
        return std::unexpected(text.error());
    auto lines = lines_of(*text);
    auto encoding = std::unexpected(UpdateError::signature(SignatureFailure::Encoding));
    if (lines.size() < 2)
        return encoding;
    auto first = record(lines[1], signature_record_bytes);
    if (!first)
        return std::unexpected(first.error());
    if (lines.size() < 4)
        return encoding;
    auto global = record(lines[3], crypto_sign_BYTES);
    if (!global)
        return std::unexpected(global.error());
    if (!lines[2].starts_with(trusted_prefix))
        return encoding;
    auto algorithm = prehashed((*first)[0], (*first)[1]);
    if (!algorithm)
        return std::unexpected(algorithm.error());

    Signature signature;
    signature.prehashed = *algorithm;
    std::copy_n(first->begin() + 2, key_id_bytes, signature.key_id.begin());
    std::copy_n(first->begin() + 2 + key_id_bytes, crypto_sign_BYTES, signature.signature.begin());
    signature.trusted_comment = std::string(lines[2].substr(trusted_prefix.size()));
    std::copy_n(global->begin(), crypto_sign_BYTES, signature.global_signature.begin());
    return signature;
}

// When both texts read as versions, the parsed values are compared. If either fails to read, only
// byte-identical texts match.
bool same_version(std::string_view signed_value, std::string_view announced)
{
    auto a = read_version_after_v(signed_value);
    auto b = read_version_after_v(announced);
    if (std::holds_alternative<Version>(a) && std::holds_alternative<Version>(b))
        return std::get<Version>(a) == std::get<Version>(b);
    return signed_value == announced;
}

std::expected<void, UpdateError> check_signed_version(std::string_view trusted_comment, AvailableUpdate const& release)
{
    // Walks the TAB-separated fields, and the first one starting with "version:" decides. For
    // "timestamp:1\tversion:1.2.0" the signed value is "1.2.0". Later version fields are never
    // looked at.
    std::size_t start = 0;
    while (start <= trusted_comment.size()) {
        std::size_t end = trusted_comment.find('\t', start);
        std::string_view field = trusted_comment.substr(start, end == std::string_view::npos ? end : end - start);
        if (field.starts_with(version_field)) {
            std::string_view signed_value = field.substr(version_field.size());
            if (!same_version(signed_value, release.version))
                return std::unexpected(UpdateError::signed_version_mismatch(signed_value, release.version));
            return {};
        }
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    // With no version field at all, the package passes unless the settings demand a signed
    // version.
    if (release.settings.require_signed_version)
        return std::unexpected(UpdateError::signed_version_missing());
    return {};
}

} // namespace

std::expected<void, UpdateError> verify_package(std::span<std::uint8_t const> package, AvailableUpdate const& release)
{
    // sodium_init returns 1 when libsodium is already initialised, so calling it on every
    // verification is harmless; only a negative result stops the check.
    if (sodium_init() < 0)
        return std::unexpected(UpdateError::signature(SignatureFailure::Verification));
    auto key = read_public_key(release.settings.pubkey);
    if (!key)
        return std::unexpected(key.error());
    auto signature = read_signature(release.signature);
    if (!signature)
        return std::unexpected(signature.error());
    // Comparing key ids first gives a distinct Key failure before any cryptography runs.
    if (signature->key_id != key->key_id)
        return std::unexpected(UpdateError::signature(SignatureFailure::Key));

    // crypto_generichash_BYTES_MAX is 64 bytes, which makes the digest BLAKE2b-512, the form an
    // "ED" signature covers.
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest {};
    std::span<std::uint8_t const> message = package;
    if (signature->prehashed) {
        crypto_generichash(digest.data(), digest.size(), package.data(), package.size(), nullptr, 0);
        message = digest;
    }
    if (crypto_sign_verify_detached(signature->signature.data(), message.data(), message.size(), key->key.data()) != 0)
        return std::unexpected(UpdateError::signature(SignatureFailure::Verification));

    // The global signature covers the 64 signature bytes followed directly by the trusted comment,
    // with nothing between them.
    std::vector<std::uint8_t> signed_comment(signature->signature.begin(), signature->signature.end());
    signed_comment.insert(signed_comment.end(), signature->trusted_comment.begin(), signature->trusted_comment.end());
    if (crypto_sign_verify_detached(
            signature->global_signature.data(), signed_comment.data(), signed_comment.size(), key->key.data()) != 0)
        return std::unexpected(UpdateError::signature(SignatureFailure::Verification));

    // The version is checked only after both signatures hold, so the version field it reads is one
    // the key holder actually signed.
    return check_signed_version(signature->trusted_comment, release);
}

} // namespace pemola::update
