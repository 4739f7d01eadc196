/*
 * Checks the text each kind of UpdateError gives, one table row per kind, with a name that
 * SCOPED_TRACE reports when that row fails.
 */
#include "update/update_error.h"

#include <cerrno>

#include <gtest/gtest.h>

namespace pemola::update {
namespace {

TEST(UpdateError, Texts)
{
    struct Case {
        char const* name;
        UpdateError error;
        std::string text;
    };
    // Status codes come with their reason phrase, and 599 shows the placeholder for a code with
    // none; OS errors give the system message and errno number; an HTTP failure names its URL only
    // when one is given; paths and fallback keys are quoted, with each quote and backslash escaped
    // by a backslash.
    Case const cases[] = {
        { "404", UpdateError::download_status(404), "`Download request failed with status: 404 Not Found`" },
        { "a code without a phrase", UpdateError::download_status(599),
            "`Download request failed with status: 599 <unknown status code>`" },
        { "203 without a hyphen", UpdateError::download_status(203),
            "`Download request failed with status: 203 Non Authoritative Information`" },
        { "418", UpdateError::download_status(418), "`Download request failed with status: 418 I'm a teapot`" },
        { "413", UpdateError::download_status(413), "`Download request failed with status: 413 Payload Too Large`" },
        { "http failure with its URL", UpdateError::http(HttpFailure::Request, "https://h/latest.json?v=1"),
            "error sending request for url (https://h/latest.json?v=1)" },
        { "http failure without one", UpdateError::http(HttpFailure::Builder, std::nullopt), "builder error" },
        { "system failure", UpdateError::os(ENOEXEC), "Exec format error (os error 8)" },
        { "system failure at a path", UpdateError::os_at_path(EEXIST, "/tmp/a \"b\"\\c"),
            "File exists (os error 17) at path \"/tmp/a \\\"b\\\"\\\\c\"" },
        { "fallback keys quoted", UpdateError::fallback_platforms_missing({ "a\"b", "c\\d" }),
            "None of the fallback platforms `[\"a\\\"b\", \"c\\\\d\"]` were found in the response `platforms` object" },
        { "mismatch names the signed version first", UpdateError::signed_version_mismatch("1.3.0", "1.4.0"),
            "The update was signed for version 1.3.0 but the update endpoint announced version 1.4.0. The endpoint "
            "response may have been tampered with to force installing a different release." },
        { "bad URL", UpdateError::bad_url(UrlError::InvalidPort), "invalid port number" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.error.text(), c.text);
    }
}

} // namespace
} // namespace pemola::update
