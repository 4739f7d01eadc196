#pragma once
// Semantic Versioning 2.0.0 versions: reading, writing back and the two orderings the updater
// needs. Outside text goes through here (manifests, signatures), so the reader never throws and
// answers every fault with a text that names the place: "unexpected character 'x' while parsing
// minor version number".
//
// This header is also built by the fuzzers, whose compiler lacks std::expected: results are
// variants of the value and its failure text.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace pemola::update {

struct Version {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> pre_release;    // dot-separated identifiers after '-'
    std::vector<std::string> build_metadata; // dot-separated identifiers after '+'

    bool operator==(Version const&) const = default;
};

// MAJOR.MINOR.PATCH[-pre-release][+build metadata], nothing before or after.
std::variant<Version, std::string> read_version(std::string_view text);

// The same after every leading lower-case 'v' is dropped ("vv1.2.0" reads as 1.2.0).
std::variant<Version, std::string> read_version_after_v(std::string_view text);

std::string version_text(Version const& version);

// The updater's "newer" order: Semantic Versioning precedence, then build metadata (none lowest;
// identifier by identifier, numbers below words, numbers by value and, at equal value, more
// leading zeros higher; words in ASCII order; a longer list above its own beginning). So 1.2.0+2
// is newer than 1.2.0+1, which precedence alone would call equal.
int compare_versions(Version const& a, Version const& b);

} // namespace pemola::update
