#pragma once
// The URL reader's pieces: percent-encoding with the URL Standard's sets, and hosts.

#include "update/url.h"

#include <string>
#include <string_view>
#include <variant>

namespace pemola::update::detail {

// The percent-encode sets; each holds the one before it in this list, except the fragment and
// special-query sets, which add to the C0 control set and the query set.
enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo };

std::string encoded(std::string_view text, EncodeSet set);

char lower(char c);

// A special scheme's host (a domain, an IPv4 address in any of its forms, or [IPv6]) written the
// standard way, or another scheme's opaque host percent-encoded.
std::variant<std::string, UrlError> read_host(std::string_view input, bool special);

} // namespace pemola::update::detail
