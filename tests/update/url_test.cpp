/*
 * Checks read_url against tables: each accepted text must give the expected href and read that
 * href back unchanged, one URL's parts are checked field by field, url_as_sent is checked for what
 * it strips, and each refused text must give its expected error text.
 */
#include "update/url.h"

#include <gtest/gtest.h>

namespace pemola::update {
namespace {

TEST(Url, NormalisesAsBrowsersDo)
{
    struct Case {
        std::string_view text;
        std::string href;
    };
    // Rows show scheme and host lowered, tabs and newlines removed and outer spaces trimmed,
    // default ports dropped, backslashes taken as slashes, dot segments resolved even when
    // percent-encoded, short, hex and octal IPv4 written dotted, and IPv6 compressed; braces are
    // encoded in the path but kept in the query, and a scheme such as foo keeps the host's case.
    Case const cases[] = {
        { "https://updates.example/updates/pemola-chart/latest.json",
            "https://updates.example/updates/pemola-chart/latest.json" },
        { "HTTPS://Updates.EXAMPLE", "https://updates.example/" },
        { "  https://h/a\tb\n ", "https://h/ab" },
        { "https://h:443/x", "https://h/x" },
        { "http://h:80/x", "http://h/x" },
        { "https://h:0080/x", "https://h:80/x" },
        { "https://h:/x", "https://h/x" },
        { "https:h/x", "https://h/x" },
        { "https:\\\\h\\a\\b", "https://h/a/b" },
        { "https://h/u/{{target}}/{{arch}}?b={{bundle_type}}",
            "https://h/u/%7B%7Btarget%7D%7D/%7B%7Barch%7D%7D?b={{bundle_type}}" },
        { "https://h/a b\"<>`?q a'\"#f a`", "https://h/a%20b%22%3C%3E%60?q%20a%27%22#f%20a%60" },
        { "https://h/caf\xc3\xa9", "https://h/caf%C3%A9" },
        { "https://h/a/./b/../c/%2e%2E/d/.", "https://h/a/d/" },
        { "https://h/..", "https://h/" },
        { "https://user:pa ss@h/", "https://user:pa%20ss@h/" },
        { "https://a@b@h/", "https://a%40b@h/" },
        { "https://:secret@h/", "https://:secret@h/" },
        { "https://ex%41mple.com/", "https://example.com/" },
        { "https://127.1/", "https://127.0.0.1/" },
        { "https://0x7f.0.0.1/", "https://127.0.0.1/" },
        { "https://017700000001/", "https://127.0.0.1/" },
        { "https://127.0.0.1./", "https://127.0.0.1/" },
        { "https://[::1]:8443/x", "https://[::1]:8443/x" },
        { "https://[0:0:0:0:0:0:0:1]/", "https://[::1]/" },
        { "https://[2001:DB8:0:0:1:0:0:1]/", "https://[2001:db8::1:0:0:1]/" },
        { "https://[::ffff:192.168.0.1]/", "https://[::ffff:c0a8:1]/" },
        { "file:///tmp/x", "file:///tmp/x" },
        { "file://localhost/tmp/x", "file:///tmp/x" },
        { "mailto:Someone@Example.com", "mailto:Someone@Example.com" },
        { "web+demo:/.//not-a-host/", "web+demo:/.//not-a-host/" },
        { "foo://H:99/a b", "foo://H:99/a%20b" },
        { "foo://[0:0::1]:99/a", "foo://[::1]:99/a" },
        { "ftp://h:21/", "ftp://h/" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        auto read = read_url(c.text);
        ASSERT_TRUE(std::holds_alternative<Url>(read)) << url_error_text(std::get<UrlError>(read));
        EXPECT_EQ(std::get<Url>(read).href, c.href);
        // What was written reads back as itself.
        auto again = read_url(std::get<Url>(read).href);
        ASSERT_TRUE(std::holds_alternative<Url>(again));
        EXPECT_EQ(std::get<Url>(again).href, c.href);
    }
}

TEST(Url, KeepsTheParts)
{
    auto read = read_url("https://me:pw@Host.example:8443/p?q#f");
    ASSERT_TRUE(std::holds_alternative<Url>(read));
    Url const& url = std::get<Url>(read);
    EXPECT_EQ(url.scheme, "https");
    EXPECT_EQ(url.username, "me");
    EXPECT_EQ(url.password, "pw");
    // The host is lowered, and 8443, not being the default https port, is kept.
    EXPECT_EQ(url.host, "host.example");
    EXPECT_EQ(url.port, 8443);
    EXPECT_FALSE(std::get<Url>(read_url("mailto:x")).host.has_value());
}

TEST(Url, AsSent)
{
    struct Case {
        std::string_view text;
        std::string sent;
    };
    // What is sent drops user name, password and fragment; the host starts after the last '@', so
    // in a@b:c@d@h only h is left, while an '@' inside the fragment and a %23 in the path leave
    // the rest of the URL in place.
    Case const cases[] = {
        { "https://h/p?q=1", "https://h/p?q=1" },
        { "https://user:secret@h:8443/p?q=1", "https://h:8443/p?q=1" },
        { "https://a@b:c@d@h/", "https://h/" },
        { "https://:secret@[::1]/p", "https://[::1]/p" },
        { "https://h/p?q=1#frag@ment", "https://h/p?q=1" },
        { "https://u@h/a%23b#c", "https://h/a%23b" },
        { "mailto:user@example.com", "mailto:user@example.com" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto url = read_url(c.text);
        ASSERT_TRUE(std::holds_alternative<Url>(url));
        EXPECT_EQ(url_as_sent(std::get<Url>(url)), c.sent);
    }
}

TEST(Url, RefusesWithItsKind)
{
    struct Case {
        std::string_view text;
        std::string error;
    };
    // Text without a scheme, or with one that starts with a digit, is relative and refused; a port
    // past 65535, an IPv4 part above 255, a fifth part, 1.09 whose leading zero makes 09 an
    // invalid octal part, and percent-escapes that decode to forbidden host characters are each
    // refused.
    Case const cases[] = {
        { "", "relative URL without a base" },
        { "/updates/latest.json", "relative URL without a base" },
        { "updates.example/latest.json", "relative URL without a base" },
        { "1https://h/", "relative URL without a base" },
        { "https://", "empty host" },
        { "https:///", "empty host" },
        { "https://user@/", "empty host" },
        { "https://:443/", "empty host" },
        { "https://h:65536/", "invalid port number" },
        { "https://h:44x/", "invalid port number" },
        { "https://h:1:2/", "invalid port number" },
        { "https://256.0.0.1/", "invalid IPv4 address" },
        { "https://1.2.3.4.5/", "invalid IPv4 address" },
        { "https://0x100000000/", "invalid IPv4 address" },
        { "https://1.09/", "invalid IPv4 address" },
        { "https://[::1/", "invalid IPv6 address" },
        { "https://[1:2:3:4:5:6:7:8:9]/", "invalid IPv6 address" },
        { "https://[::1::]/", "invalid IPv6 address" },
        { "https://[::1.2.3.256]/", "invalid IPv6 address" },
        { "foo://[::1/", "invalid IPv6 address" },
        { "https://h^st/", "invalid domain character" },
        { "https://h%25st/", "invalid domain character" },
        { "https://h%00/", "invalid domain character" },
        { "foo://h|x/", "invalid domain character" },
        { "https://b\xc3\xbc"
          "cher.example/",
            "invalid international domain name" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        auto read = read_url(c.text);
        ASSERT_TRUE(std::holds_alternative<UrlError>(read)) << std::get<Url>(read).href;
        EXPECT_EQ(url_error_text(std::get<UrlError>(read)), c.error);
    }
    // No row above produces this kind, so its text, with its typographic apostrophe, is checked
    // directly.
    EXPECT_EQ(
        url_error_text(UrlError::SetHostOnCannotBeABaseUrl), "a cannot-be-a-base URL doesn\u2019t have a host to set");
}

} // namespace
} // namespace pemola::update
