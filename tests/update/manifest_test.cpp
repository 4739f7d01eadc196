/*
 * Tests read_manifest, which turns an update endpoint's body into one of three results. It gives
 * an UpdateManifest, a ManifestFault with the reader's own error text, or NotJson when the body is
 * not a single JSON document. A manifest has either url and signature at the top or a platforms
 * map of per-system entries. The bodies are assembled from the shared url and signature members,
 * and the tests compare either fields or the whole fault text.
 */
#include "update/manifest.h"

#include <gtest/gtest.h>

namespace pemola::update {
namespace {

// Spliced into bodies so each case writes only what it changes. The signature's value is kept as
// written, not decoded.
std::string const signature = R"("signature":"c2ln")";
std::string const url = R"("url":"https://h/p.exe")";

std::variant<UpdateManifest, ManifestFault, NotJson> read(std::string const& body) { return read_manifest(body); }

// The version may carry a leading v or be given as name instead of version. pub_date keeps its
// offset, so +02:00 becomes 120 minutes. A null notes, pub_date or url reads as absent, and an
// unknown member such as x is ignored. Empty notes stay an empty string rather than absent.
TEST(Manifest, ReadsBothForms)
{
    auto single = read(R"({"version":"v1.2.0","notes":"Fixes.","pub_date":"2024-05-01T12:00:00+02:00",)" + url + "," +
        signature + "}");
    ASSERT_TRUE(std::holds_alternative<UpdateManifest>(single)) << std::get<ManifestFault>(single).text;
    auto const& m = std::get<UpdateManifest>(single);
    EXPECT_EQ(version_text(m.version), "1.2.0");
    EXPECT_EQ(m.notes, "Fixes.");
    ASSERT_TRUE(m.pub_date);
    EXPECT_EQ(m.pub_date->offset_minutes, 120);
    EXPECT_EQ(m.url->href, "https://h/p.exe");
    EXPECT_EQ(m.signature, "c2ln");
    EXPECT_FALSE(m.platforms);

    auto per_platform = read(R"({"name":"1.3.0","notes":null,"pub_date":null,"url":null,)"
                             R"("platforms":{"linux-x86_64":{"url":"https://h/l","signature":"s","size":1}},"x":[1]})");
    ASSERT_TRUE(std::holds_alternative<UpdateManifest>(per_platform)) << std::get<ManifestFault>(per_platform).text;
    auto const& p = std::get<UpdateManifest>(per_platform);
    EXPECT_EQ(version_text(p.version), "1.3.0");
    EXPECT_FALSE(p.notes);
    EXPECT_FALSE(p.pub_date);
    ASSERT_TRUE(p.platforms);
    EXPECT_EQ(p.platforms->at("linux-x86_64").url.href, "https://h/l");

    auto empty_notes = read(R"({"version":"1.2.0","notes":"",)" + url + "," + signature + "}");
    EXPECT_EQ(std::get<UpdateManifest>(empty_notes).notes, "");
}

// Empty text, content after the first object, a raw byte inside a string and a leading byte order
// mark all give NotJson rather than a fault.
TEST(Manifest, TellsABodyThatIsNotJson)
{
    // A byte order mark is no white space: a manifest saved with one is not one JSON document.
    for (std::string body : { "", "not json", R"({"version":"1.2.0"} {})", "{\"version\":\"\xff\"}",
             "\xEF\xBB\xBF{\"version\":\"1.2.0\",\"url\":\"https://h/p\",\"signature\":\"s\"}" }) {
        SCOPED_TRACE(body);
        EXPECT_TRUE(std::holds_alternative<NotJson>(read(body)));
    }
}

// Each fault's text is compared whole, so any change in the reader's wording shows here. name and
// version together count as a duplicate, and a null signature in a platform entry counts as
// missing. A bad entry for another system fails the whole manifest. The top-level url and
// signature are required only in the single form, and url is reported first when both are missing.
TEST(Manifest, RefusesWithTheReadersText)
{
    struct Case {
        char const* name;
        std::string body;
        std::string error;
    };
    // Ends a body with a well-formed url and signature, so each case fails only on the field it
    // sets.
    std::string const tail = "," + url + "," + signature + "}";
    Case const cases[] = {
        { "not an object", R"(["1.2.0"])", "invalid type: sequence, expected struct UpdateManifest" },
        { "null document", "null", "invalid type: null, expected struct UpdateManifest" },
        { "no version", "{" + url + "," + signature + "}", "missing field `version`" },
        { "name and version", R"({"name":"1.2.0","version":"1.2.0")" + tail, "duplicate field `version`" },
        { "version a number", R"({"version":2)" + tail, "invalid type: integer `2`, expected a string" },
        { "version upper-case V", R"({"version":"V2.0.0")" + tail,
            "unexpected character 'V' while parsing major version number" },
        { "version empty", R"({"version":"")" + tail, "empty string, expected a semver version" },
        { "notes a boolean", R"({"version":"1.2.0","notes":true)" + tail,
            "invalid type: boolean `true`, expected a string" },
        { "signature a float", R"({"version":"1.2.0","signature":1.5,)" + url + "}",
            "invalid type: floating point `1.5`, expected a string" },
        { "url relative", R"({"version":"1.2.0","url":"/p.exe",)" + signature + "}",
            "invalid value: string \"/p.exe\", expected relative URL without a base" },
        { "url an object", R"({"version":"1.2.0","url":{},)" + signature + "}",
            "invalid type: map, expected a string representing an URL" },
        { "platforms a list", R"({"version":"1.2.0","platforms":[]})", "invalid type: sequence, expected a map" },
        { "platform entry a string", R"({"version":"1.2.0","platforms":{"linux-x86_64":"x"}})",
            "invalid type: string \"x\", expected struct PlatformEntry" },
        { "platform entry without url", R"({"version":"1.2.0","platforms":{"linux-x86_64":{"signature":"s"}}})",
            "missing field `url`" },
        { "platform entry with a null signature",
            R"({"version":"1.2.0","platforms":{"linux-x86_64":{"url":"https://h/","signature":null}}})",
            "missing field `signature`" },
        { "bad entry for another system",
            R"({"version":"1.2.0","platforms":{"windows-x86_64":{"url":"nope","signature":"s"},)"
            R"("linux-x86_64":{"url":"https://h/","signature":"s"}}})",
            "invalid value: string \"nope\", expected relative URL without a base" },
        { "date alone", R"({"version":"1.2.0","pub_date":"2024-05-01")" + tail,
            "invalid value for `pub_date`: the 'separator' component could not be parsed" },
        { "single form without url and signature", R"({"version":"1.2.0"})",
            "the `url` field was not set on the updater response" },
        { "single form without signature", R"({"version":"1.2.0",)" + url + "}",
            "the `signature` field was not set on the updater response" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = read(c.body);
        ASSERT_TRUE(std::holds_alternative<ManifestFault>(result));
        EXPECT_EQ(std::get<ManifestFault>(result).text, c.error);
    }
}

} // namespace
} // namespace pemola::update
