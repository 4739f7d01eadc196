/*
 * Tests reading, writing and comparing semantic versions: texts that read and write back
 * unchanged, texts refused with an error naming the fault and where it was met, leading lower-case
 * v's stripped, and an ordering table checked in both directions.
 */
#include "update/version.h"

#include <gtest/gtest.h>

namespace pemola::update {
namespace {

// Records a failure instead of stopping the test and returns a default Version, so one bad text
// still lets the remaining rows run.
Version version(std::string_view text)
{
    auto read = read_version(text);
    if (auto* error = std::get_if<std::string>(&read))
        ADD_FAILURE() << text << ": " << *error;
    return std::get_if<Version>(&read) ? std::get<Version>(read) : Version {};
}

TEST(Version, ReadsAndWritesBack)
{
    struct Case {
        char const* name;
        std::string_view text;
        std::string written;
        std::uint64_t major;
        std::vector<std::string> pre_release;
        std::vector<std::string> build;
    };
    // Build identifiers may keep leading zeros, as 007 does, and the largest row is exactly
    // UINT64_MAX, one below the value refused in the next test.
    Case const cases[] = {
        { "plain", "1.0.8", "1.0.8", 1, {}, {} },
        { "zeros", "0.0.0", "0.0.0", 0, {}, {} },
        { "pre-release", "1.2.0-beta.3", "1.2.0-beta.3", 1, { "beta", "3" }, {} },
        { "build metadata", "1.2.0+7", "1.2.0+7", 1, {}, { "7" } },
        { "both, with hyphens and leading zeros in build", "2.0.0-rc-1.x+007.sha-5", "2.0.0-rc-1.x+007.sha-5", 2,
            { "rc-1", "x" }, { "007", "sha-5" } },
        { "largest number", "18446744073709551615.0.0", "18446744073709551615.0.0", UINT64_MAX, {}, {} },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Version v = version(c.text);
        EXPECT_EQ(version_text(v), c.written);
        EXPECT_EQ(v.major, c.major);
        EXPECT_EQ(v.pre_release, c.pre_release);
        EXPECT_EQ(v.build_metadata, c.build);
    }
}

TEST(Version, RefusesWithTheFaultAndItsPlace)
{
    struct Case {
        std::string_view text;
        std::string error;
    };
    // Errors say where the reader stood: inside a number, after a finished part, or inside an
    // identifier. The offending character is quoted and escaped, so a tab prints as \t, while a
    // non-ASCII byte is reported without being shown; the NUL row takes an explicit length of 6
    // because the literal's own length would stop at the NUL.
    Case const cases[] = {
        { "", "empty string, expected a semver version" },
        { "1", "unexpected end of input while parsing major version number" },
        { "1.2", "unexpected end of input while parsing minor version number" },
        { "1.2.", "unexpected end of input while parsing patch version number" },
        { "x.2.3", "unexpected character 'x' while parsing major version number" },
        { "1..3", "unexpected character '.' while parsing minor version number" },
        { "1.2.3x", "unexpected character 'x' after patch version number" },
        { "1x.2.3", "unexpected character 'x' after major version number" },
        { "1.2.3 ", "unexpected character ' ' after patch version number" },
        { "V1.2.3", "unexpected character 'V' while parsing major version number" },
        { "01.2.3", "invalid leading zero in major version number" },
        { "1.02.3", "invalid leading zero in minor version number" },
        { "1.2.3-01", "invalid leading zero in pre-release identifier" },
        { "18446744073709551616.0.0", "value of major version number exceeds UINT64_MAX" },
        { "1.2.3-", "empty identifier segment in pre-release identifier" },
        { "1.2.3-a..b", "empty identifier segment in pre-release identifier" },
        { "1.2.3+", "empty identifier segment in build metadata" },
        { "1.2.3-a_b", "unexpected character '_' after pre-release identifier" },
        { "1.2.3+a+b", "unexpected character '+' after build metadata" },
        { "1.2.3-\xc3\xa9", "unexpected character in pre-release identifier" },
        { "1.2.3\t", "unexpected character '\\t' after patch version number" },
        { std::string_view("1.2.3\0", 6), "unexpected character '\\0' after patch version number" },
        { "1.2.3'", "unexpected character '\\'' after patch version number" },
        { "1.2.3\\", "unexpected character '\\\\' after patch version number" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        auto read = read_version(c.text);
        ASSERT_TRUE(std::holds_alternative<std::string>(read));
        EXPECT_EQ(std::get<std::string>(read), c.error);
    }
}

TEST(Version, LeadingLowerCaseVsAreDropped)
{
    // Any number of leading lower-case v's is dropped before reading.
    for (std::string_view text : { "2.0.0", "v2.0.0", "vv2.0.0" }) {
        SCOPED_TRACE(std::string(text));
        auto read = read_version_after_v(text);
        ASSERT_TRUE(std::holds_alternative<Version>(read));
        EXPECT_EQ(version_text(std::get<Version>(read)), "2.0.0");
    }
    // An upper-case V is kept and refused, and a lone v leaves nothing to read, giving the
    // empty-string error.
    EXPECT_TRUE(std::holds_alternative<std::string>(read_version_after_v("V2.0.0")));
    EXPECT_EQ(std::get<std::string>(read_version_after_v("v")), "empty string, expected a semver version");
}

TEST(Version, NewerOrder)
{
    // Each row: a is below b.
    struct Case {
        std::string_view a;
        std::string_view b;
    };
    // Pre-release sorts below release, numeric identifiers compare by value even past UINT64_MAX,
    // numbers sort below words, and an identifier list sorts below a longer one it starts. Build
    // metadata also orders here: none sorts below some, 7 below 07, and the pre-release still
    // decides before the build, as the last row shows.
    Case const cases[] = {
        { "1.2.0", "1.2.1" },
        { "1.9.0", "1.10.0" },
        { "1.2.0-beta.3", "1.2.0" },
        { "1.2.0-rc.1", "1.2.1-rc.1" },
        { "1.0.0-alpha", "1.0.0-alpha.1" },
        { "1.0.0-alpha.1", "1.0.0-alpha.beta" },
        { "1.0.0-alpha.beta", "1.0.0-beta" },
        { "1.0.0-beta.2", "1.0.0-beta.11" },
        { "1.0.0-beta.11", "1.0.0-rc.1" },
        { "1.0.0-99999999999999999999", "1.0.0-100000000000000000000" },
        { "1.2.0", "1.2.0+1" },
        { "1.2.0+1", "1.2.0+2" },
        { "1.2.0+9", "1.2.0+10" },
        { "1.2.0+7", "1.2.0+07" },
        { "1.2.0+99", "1.2.0+a" },
        { "1.2.0+a", "1.2.0+b" },
        { "1.2.0+a", "1.2.0+a.1" },
        { "1.2.0-rc.1+zzz", "1.2.0+1" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " < " + std::string(c.b));
        EXPECT_LT(compare_versions(version(c.a), version(c.b)), 0);
        EXPECT_GT(compare_versions(version(c.b), version(c.a)), 0);
    }
    // Identical texts, build metadata included, compare equal.
    EXPECT_EQ(compare_versions(version("1.2.0-rc.1+5"), version("1.2.0-rc.1+5")), 0);
}

} // namespace
} // namespace pemola::update
