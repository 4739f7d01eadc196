#pragma once
// Release signing for the updater's tests: an Ed25519 key pair made by the test, its public key in
// the configuration's form, and minisign signatures of packages, plus the ways a signature can be
// damaged.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pemola::update::testing {

enum class Hashing { Prehashed, Raw }; // "ED" signs the BLAKE2b-512 digest, "Ed" the bytes

class KeyPair {
public:
    KeyPair();

    // base64 of the two-line public-key file, 152 characters.
    std::string public_key() const;

    // base64 of a four-line signature file over `data` with `trusted_comment`.
    std::string sign(std::span<std::uint8_t const> data, std::string const& trusted_comment,
        Hashing hashing = Hashing::Prehashed, std::string_view line_end = "\n") const;

    // Signed for `version` the way releases are: "timestamp:...\tfile:...\tversion:{version}".
    std::string sign_release(std::span<std::uint8_t const> data, std::string const& version) const;

private:
    std::array<std::uint8_t, 8> m_key_id {};
    std::array<std::uint8_t, 32> m_public {};
    std::array<std::uint8_t, 64> m_secret {};
};

std::string base64(std::string_view bytes);
std::string unbase64(std::string_view text);

// The signature file with its trusted comment replaced, the global signature left as it was.
std::string with_trusted_comment(std::string const& signature, std::string const& trusted_comment);

std::vector<std::uint8_t> bytes(std::string_view text);

} // namespace pemola::update::testing
