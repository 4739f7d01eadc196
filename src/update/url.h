#pragma once
// Absolute URLs as the WHATWG URL Standard parses and writes them, for the addresses the updater
// meets (its endpoints, manifest download links, redirects it is told about). What is covered:
// scheme, user information, domain, IPv4 and IPv6 hosts, port (the default one dropped), path with
// dot segments resolved, query and fragment, each percent-encoded with its own set; the special
// schemes (http, https, ws, wss, ftp, file) and opaque paths of the others. What is not: relative
// references and a base URL, and international domain names (a host with a non-ASCII letter is
// refused with the IDNA failure). Reading the text that read_url wrote gives the same URL again.
//
// Built by the fuzzers too (no std::expected there): the result is the URL or its failure kind.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace pemola::update {

enum class UrlError {
    EmptyHost,
    IdnaError,
    InvalidPort,
    InvalidIpv4Address,
    InvalidIpv6Address,
    InvalidDomainCharacter,
    RelativeUrlWithoutBase,
    RelativeUrlWithCannotBeABaseBase,
    SetHostOnCannotBeABaseUrl,
    Overflow,
};

// "empty host", "invalid port number", "relative URL without a base", ...
std::string_view url_error_text(UrlError error);

struct Url {
    std::string href;     // the whole URL, normalised
    std::string scheme;   // lower case, without ':'
    std::string username; // percent-encoded, as in href
    std::string password;
    std::optional<std::string> host;   // as written in href ("[::1]" for IPv6); none for "mailto:x"
    std::optional<std::uint16_t> port; // none when absent or the scheme's default

    bool has_credentials() const { return !username.empty() || !password.empty(); }
};

std::variant<Url, UrlError> read_url(std::string_view text);

// The URL as an HTTP request goes out with it: without the user information, which travels in an
// Authorization header instead, and without the fragment, which never leaves the client.
std::string url_as_sent(Url const& url);

} // namespace pemola::update
