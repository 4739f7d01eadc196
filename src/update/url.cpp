/*
 * Parses absolute URL text into a Url whose href is rebuilt from its parts. read_url first cleans
 * the input and reads the scheme. It then cuts off the fragment and the query, reads the authority
 * according to the kind of scheme, and normalises the path into segments, leaving host reading and
 * percent-encoding to the url_parts helpers. There is no base URL, so any relative reference is
 * refused. url_as_sent derives the text actually requested from href by dropping the fragment and
 * the user information.
 */
#include "update/url.h"

#include "update/ascii.h"
#include "update/url_parts.h"

#include <cstdint>
#include <limits>
#include <vector>

namespace pemola::update {
namespace {

using detail::encoded;
using detail::EncodeSet;
using detail::lower;
using detail::read_host;

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Special schemes get their usual port. The -1 for any other scheme never equals a parsed port, so
// an explicit port is always kept for them.
int default_port(std::string_view scheme)
{
    if (scheme == "http" || scheme == "ws")
        return 80;
    if (scheme == "https" || scheme == "wss")
        return 443;
    if (scheme == "ftp")
        return 21;
    return -1;
}

// "file" counts as special even though it has no default port.
bool is_special(std::string_view scheme) { return default_port(scheme) >= 0 || scheme == "file"; }

bool is_single_dot(std::string_view segment) { return segment == "." || segment == "%2e" || segment == "%2E"; }

// Percent-encoded dots count in either letter case, so ".%2E" and "%2e%2E" are double dots just as
// ".." is.
bool is_double_dot(std::string_view segment)
{
    static constexpr std::string_view forms[] = { "..", ".%2e", ".%2E", "%2e.", "%2E.", "%2e%2e", "%2E%2E", "%2e%2E",
        "%2E%2e" };
    for (auto form : forms) {
        if (segment == form)
            return true;
    }
    return false;
}

// The path after the authority (or after "scheme:"), up to '?' or '#', as a list of segments.
std::vector<std::string> path_segments(std::string_view input, bool special)
{
    // One leading separator is dropped. Empty input gives no segments for a non-special scheme,
    // but one empty segment, and so the path "/", for a special one.
    std::vector<std::string> segments;
    auto is_separator = [special](char ch) { return ch == '/' || (special && ch == '\\'); };
    if (!input.empty() && is_separator(input.front()))
        input.remove_prefix(1);
    else if (input.empty() && !special)
        return segments;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = start;
        while (end < input.size() && !is_separator(input[end]))
            ++end;
        std::string_view segment = input.substr(start, end - start);
        bool last = end >= input.size();
        // ".." removes the previous segment. A final "." or ".." leaves an empty segment so the
        // path keeps its trailing slash: "/a/b/.." yields "a" and "", written "/a/".
        if (is_double_dot(segment)) {
            if (!segments.empty())
                segments.pop_back();
            if (last)
                segments.emplace_back();
        } else if (is_single_dot(segment)) {
            if (last)
                segments.emplace_back();
        } else {
            segments.push_back(encoded(segment, EncodeSet::Path));
        }
        if (last)
            return segments;
        start = end + 1;
    }
}

struct Authority {
    std::string username;
    std::string password;
    std::string host;
    std::optional<std::uint16_t> port;
};

std::variant<Authority, UrlError> read_authority(std::string_view input, std::string_view scheme, bool special)
{
    Authority authority;
    // The last '@' ends the user information, so an earlier '@' stays in it: "a@b@host" gives the
    // user "a@b". Nothing after the '@' is an empty host.
    std::size_t at_sign = input.rfind('@');
    if (at_sign != std::string_view::npos) {
        std::string_view userinfo = input.substr(0, at_sign);
        // Only the first colon splits the user from the password, so later colons belong to the
        // password.
        std::size_t colon = userinfo.find(':');
        authority.username = encoded(userinfo.substr(0, colon), EncodeSet::Userinfo);
        if (colon != std::string_view::npos)
            authority.password = encoded(userinfo.substr(colon + 1), EncodeSet::Userinfo);
        input.remove_prefix(at_sign + 1);
        if (input.empty())
            return UrlError::EmptyHost;
    }
    std::size_t colon = std::string_view::npos;
    bool in_brackets = false;
    // A colon inside brackets is part of an IPv6 literal, so "[::1]:8080" splits at the colon
    // after ']'.
    for (std::size_t i = 0; i < input.size(); ++i) {
        if (input[i] == '[')
            in_brackets = true;
        else if (input[i] == ']')
            in_brackets = false;
        else if (input[i] == ':' && !in_brackets) {
            colon = i;
            break;
        }
    }
    std::string_view host_text = input.substr(0, colon);
    // An empty host is allowed only for a non-special scheme written without a port.
    if (host_text.empty() && (special || colon != std::string_view::npos))
        return UrlError::EmptyHost;
    auto host = read_host(host_text, special);
    if (auto* error = std::get_if<UrlError>(&host))
        return *error;
    authority.host = std::get<std::string>(std::move(host));
    if (colon != std::string_view::npos) {
        std::string_view port_text = input.substr(colon + 1);
        // Only digits are accepted, and an empty port after the colon is allowed and means no
        // port: "h:" reads as "h".
        if (port_text.find_first_not_of("0123456789") != std::string_view::npos)
            return UrlError::InvalidPort;
        if (!port_text.empty()) {
            std::uint32_t port = 0;
            for (char ch : port_text) {
                // The loop stops as soon as the value passes 65535, so the 32-bit sum never wraps;
                // "65536" is InvalidPort.
                port = port * 10 + static_cast<std::uint32_t>(ch - '0');
                if (port > 65535)
                    return UrlError::InvalidPort;
            }
            if (static_cast<int>(port) != default_port(scheme))
                authority.port = static_cast<std::uint16_t>(port);
        }
    }
    return authority;
}

// Input with leading and trailing C0 controls and spaces cut, and every tab and line break removed.
std::string cleaned(std::string_view text)
{
    auto is_c0_or_space = [](char ch) { return static_cast<unsigned char>(ch) <= 0x20; };
    while (!text.empty() && is_c0_or_space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_c0_or_space(text.back()))
        text.remove_suffix(1);
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        if (ch != '\t' && ch != '\n' && ch != '\r')
            out += ch;
    }
    return out;
}

} // namespace

std::string_view url_error_text(UrlError error)
{
    switch (error) {
    case UrlError::EmptyHost:
        return "empty host";
    case UrlError::IdnaError:
        return "invalid international domain name";
    case UrlError::InvalidPort:
        return "invalid port number";
    case UrlError::InvalidIpv4Address:
        return "invalid IPv4 address";
    case UrlError::InvalidIpv6Address:
        return "invalid IPv6 address";
    case UrlError::InvalidDomainCharacter:
        return "invalid domain character";
    case UrlError::RelativeUrlWithoutBase:
        return "relative URL without a base";
    case UrlError::RelativeUrlWithCannotBeABaseBase:
        return "relative URL with a cannot-be-a-base base";
    case UrlError::SetHostOnCannotBeABaseUrl:
        return "a cannot-be-a-base URL doesn\u2019t have a host to set";
    case UrlError::Overflow:
        return "URLs more than 4 GB are not supported";
    }
    return "invalid URL";
}

std::variant<Url, UrlError> read_url(std::string_view text)
{
    if (text.size() > std::numeric_limits<std::uint32_t>::max())
        return UrlError::Overflow;
    std::string input = cleaned(text);
    std::string_view rest = input;

    // A scheme is a letter followed by letters, digits, '+', '-' or '.', ending at a colon.
    // Anything else is treated as relative and refused.
    if (rest.empty() || !is_alpha(rest.front()))
        return UrlError::RelativeUrlWithoutBase;
    std::size_t colon = 0;
    while (colon < rest.size() &&
        (is_alpha(rest[colon]) || is_digit(rest[colon]) || rest[colon] == '+' || rest[colon] == '-' ||
            rest[colon] == '.'))
        ++colon;
    if (colon >= rest.size() || rest[colon] != ':')
        return UrlError::RelativeUrlWithoutBase;

    Url url;
    for (char ch : rest.substr(0, colon))
        url.scheme += lower(ch);
    rest.remove_prefix(colon + 1);
    bool special = is_special(url.scheme);

    // The fragment and the query come off the end first; what is left is authority and path.
    std::optional<std::string> fragment;
    // The fragment is cut at the first '#' before the query is searched, so a '?' after the '#'
    // stays in the fragment.
    if (std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
        fragment = encoded(rest.substr(hash + 1), EncodeSet::Fragment);
        rest = rest.substr(0, hash);
    }
    std::optional<std::string> query;
    if (std::size_t question = rest.find('?'); question != std::string_view::npos) {
        query = encoded(rest.substr(question + 1), special ? EncodeSet::SpecialQuery : EncodeSet::Query);
        rest = rest.substr(0, question);
    }

    auto is_separator = [special](char ch) { return ch == '/' || (special && ch == '\\'); };
    bool opaque_path = false;
    std::string path;
    auto take_authority = [&](std::string_view after_slashes) -> std::optional<UrlError> {
        std::size_t end = 0;
        while (end < after_slashes.size() && !is_separator(after_slashes[end]))
            ++end;
        std::string_view authority_text = after_slashes.substr(0, end);
        rest = after_slashes.substr(end);
        if (url.scheme == "file") {
            if (authority_text.empty()) {
                url.host = "";
                return std::nullopt;
            }
            auto host = read_host(authority_text, true);
            if (auto* error = std::get_if<UrlError>(&host))
                return *error;
            url.host = std::get<std::string>(host) == "localhost" ? "" : std::get<std::string>(host);
            return std::nullopt;
        }
        auto authority = read_authority(authority_text, url.scheme, special);
        if (auto* error = std::get_if<UrlError>(&authority))
            return *error;
        auto& parts = std::get<Authority>(authority);
        url.username = std::move(parts.username);
        url.password = std::move(parts.password);
        url.host = std::move(parts.host);
        url.port = parts.port;
        return std::nullopt;
    };

    if (url.scheme == "file") {
        // A file URL without "//" still gets an empty host, so its href gains "//" all the same.
        if (rest.size() >= 2 && is_separator(rest[0]) && is_separator(rest[1])) {
            if (auto error = take_authority(rest.substr(2)))
                return *error;
        } else {
            url.host = "";
        }
    } else if (special) {
        std::size_t slashes = 0;
        while (slashes < rest.size() && is_separator(rest[slashes]))
            ++slashes;
        if (auto error = take_authority(rest.substr(slashes)))
            return *error;
    } else if (rest.starts_with("//")) {
        if (auto error = take_authority(rest.substr(2)))
            return *error;
    } else if (!rest.starts_with("/")) {
        opaque_path = true;
        path = encoded(rest, EncodeSet::C0Control);
    }

    if (!opaque_path) {
        auto segments = path_segments(rest, special);
        if (!url.host && segments.size() > 1 && segments.front().empty())
            path = "/.";
        for (auto const& segment : segments)
            path += '/' + segment;
    }

    url.href = url.scheme + ':';
    if (url.host) {
        url.href += "//";
        if (url.has_credentials()) {
            url.href += url.username;
            if (!url.password.empty())
                url.href += ':' + url.password;
            url.href += '@';
        }
        url.href += *url.host;
        if (url.port)
            url.href += ':' + std::to_string(*url.port);
    }
    url.href += path;
    if (query)
        url.href += '?' + *query;
    if (fragment)
        url.href += '#' + *fragment;
    return url;
}

// The form of the URL used in requests: href without its fragment and without any user
// information.
std::string url_as_sent(Url const& url)
{
    std::string text = url.href;
    // Neither the host nor the path or query can hold a bare '#', and the user information holds
    // no bare '@', so the first of each is where the fragment and the host begin.
    if (std::size_t hash = text.find('#'); hash != std::string::npos)
        text.erase(hash);
    if (url.host && url.has_credentials()) {
        std::size_t start = url.scheme.size() + 3; // past "scheme://"
        text.erase(start, text.find('@', start) + 1 - start);
    }
    return text;
}

} // namespace pemola::update
