#pragma once
// Package signatures in the minisign format, checked with libsodium.
//
// The public key (base64 of a text file): a comment line, then base64 of 42 bytes: "Ed" (or
// "ED"), an 8-byte key id and the 32-byte Ed25519 key. The signature (base64 of a text file): an
// untrusted comment; base64 of 74 bytes: "Ed" (over the package itself) or "ED" (over its
// BLAKE2b-512 digest), the key id and the Ed25519 signature; "trusted comment: " and the trusted
// comment; base64 of the 64-byte signature of the first signature followed by the trusted comment.
// Lines may end in CR LF.
//
// The trusted comment's TAB-separated field "version:{v}" ties the package to the release: the
// first such field must name the announced version, so a genuine package of another release
// cannot be offered under this one's manifest.

#include "update/release.h"
#include "update/update_error.h"

#include <cstdint>
#include <expected>
#include <span>

namespace pemola::update {

std::expected<void, UpdateError> verify_package(std::span<std::uint8_t const> package, AvailableUpdate const& release);

} // namespace pemola::update
