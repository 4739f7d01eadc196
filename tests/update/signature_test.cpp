/*
 * Tests verify_package, which checks a package's bytes against a base64-encoded signature file
 * using the release's public key. It then compares the version in the signed trusted comment with
 * the announced one. A Fixture holds two key pairs, a package and a release builder. The line
 * helpers decode a signature file, keep or swap one of its newline-separated lines and encode it
 * again, so a single record can be damaged while the rest stays genuine. Genuine cases must
 * verify, and refusals are compared by error kind and exact text.
 */
#include "update/signature.h"
#include "update/signer.h"

#include <functional>

#include <gtest/gtest.h>

namespace pemola::update {
namespace {

using testing::base64;
using testing::bytes;
using testing::Hashing;
using testing::KeyPair;
using testing::unbase64;
using testing::with_trusted_comment;

// Replaces line `index` (from 0) of a base64 text file.
std::string with_line(std::string const& base64_file, std::size_t index, std::string const& line)
{
    std::string file = unbase64(base64_file);
    std::size_t start = 0;
    // Each step skips one newline-ended line, so index 1 starts right after the first '\n'.
    for (std::size_t i = 0; i < index; ++i)
        start = file.find('\n', start) + 1;
    std::size_t end = file.find('\n', start);
    file.replace(start, end - start, line);
    return base64(file);
}

// Returns the decoded line without its newline, for a test to alter and put back with with_line.
std::string line_of(std::string const& base64_file, std::size_t index)
{
    std::string file = unbase64(base64_file);
    std::size_t start = 0;
    for (std::size_t i = 0; i < index; ++i)
        start = file.find('\n', start) + 1;
    return file.substr(start, file.find('\n', start) - start);
}

// Keeps the first count lines with their newlines. For example, first_lines(f, 3) drops all that
// follows the third line.
std::string first_lines(std::string const& base64_file, std::size_t count)
{
    std::string file = unbase64(base64_file);
    std::size_t end = 0;
    for (std::size_t i = 0; i < count; ++i)
        end = file.find('\n', end) + 1;
    return base64(file.substr(0, end));
}

// other_key makes signatures that are well formed but not from the release's public key.
struct Fixture {
    KeyPair key;
    KeyPair other_key;
    std::vector<std::uint8_t> package = bytes("MZ the installer of 1.4.0");

    AvailableUpdate release(std::string signature, std::string version = "1.4.0") const
    {
        AvailableUpdate r;
        r.version = std::move(version);
        r.signature = std::move(signature);
        r.settings.pubkey = key.public_key();
        return r;
    }
    // Lets a case sign any trusted comment: another version, a differently written one, or none.
    std::string signed_with(std::string const& trusted_comment, Hashing hashing = Hashing::Prehashed) const
    {
        return key.sign(package, trusted_comment, hashing);
    }
};

// The signature is accepted with either hashing mode and with CR LF line ends. A leading v on the
// signed version is allowed, and when neither version parses they are compared as text. Only a
// field named exactly version is read, and only the first such field. A signature without one
// passes while require_signed_version is off.
TEST(VerifyPackage, AcceptsGenuinePackages)
{
    Fixture f;
    struct Case {
        char const* name;
        std::string signature;
        std::string announced;
    };
    Case const cases[] = {
        { "digest signature", f.key.sign_release(f.package, "1.4.0"), "1.4.0" },
        { "signature over the bytes", f.signed_with("version:1.4.0", Hashing::Raw), "1.4.0" },
        { "CR LF line ends", f.key.sign(f.package, "version:1.4.0", Hashing::Prehashed, "\r\n"), "1.4.0" },
        { "signed version with a v", f.signed_with("version:v1.4.0"), "1.4.0" },
        { "neither version parses, same text", f.signed_with("version:01.4"), "01.4" },
        { "a capital V field is no version field", f.signed_with("Version:1.3.0"), "1.4.0" },
        { "only the first version field counts", f.signed_with("version:1.4.0\tversion:9.9.9"), "1.4.0" },
        { "no version field", f.signed_with("timestamp:1714564800\tfile:installer.exe"), "1.4.0" },
    };
    EXPECT_EQ(f.key.public_key().size(), 152u);
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the announced version changes per case; the package bytes stay those that were
        // signed.
        auto verified = verify_package(f.package, f.release(c.signature, c.announced));
        EXPECT_TRUE(verified) << verified.error().text();
    }
}

// Each case starts from the genuine release and package and changes one thing. The public key is
// decoded before the signature, so a bad key is reported even when the signature is bad too. A
// signature that is base64 but not text has its own kind. A file with too few lines, a short
// record or a wrong comment prefix all give the same encoding error.
TEST(VerifyPackage, RefusesWithTheFailuresText)
{
    Fixture f;
    // Signed for the announced version, so each refusal comes from the case's change alone.
    std::string const genuine = f.key.sign_release(f.package, "1.4.0");
    std::string const encoding = "Invalid encoding in minisign data";
    struct Case {
        char const* name;
        std::function<void(AvailableUpdate&, std::vector<std::uint8_t>&)> change;
        UpdateErrorKind kind;
        std::string text;
    };
    // Versions that differ only in build metadata still mismatch: 1.4.0+7 is refused against
    // 1.4.0.
    std::vector<Case> const cases = {
        { "package altered after signing", [](auto&, auto& package) { package.back() ^= 1; },
            UpdateErrorKind::SignatureCheck, "The signature verification failed" },
        { "signed with another key",
            [&](auto& r, auto&) { r.signature = f.other_key.sign_release(f.package, "1.4.0"); },
            UpdateErrorKind::SignatureCheck, "The signature was created with a different key than the one provided" },
        { "trusted comment altered",
            [&](auto& r, auto&) { r.signature = with_trusted_comment(genuine, "version:1.4.0\tfile:other"); },
            UpdateErrorKind::SignatureCheck, "The signature verification failed" },
        { "signed for another version", [&](auto& r, auto&) { r.signature = f.signed_with("version:1.3.0"); },
            UpdateErrorKind::SignedVersionMismatch,
            "The update was signed for version 1.3.0 but the update endpoint announced version 1.4.0. The endpoint "
            "response may have been tampered with to force installing a different release." },
        { "build metadata differs", [&](auto& r, auto&) { r.signature = f.signed_with("version:1.4.0+7"); },
            UpdateErrorKind::SignedVersionMismatch,
            "The update was signed for version 1.4.0+7 but the update endpoint announced version 1.4.0. The endpoint "
            "response may have been tampered with to force installing a different release." },
        { "a version must be signed when required",
            [&](auto& r, auto&) {
                // A timestamp and no version field, which passes by default but is refused once
                // require_signed_version is set.
                r.signature = f.signed_with("timestamp:1714564800");
                r.settings.require_signed_version = true;
            },
            UpdateErrorKind::SignedVersionMissing,
            "The update signature does not specify the version it was signed for, which `requireSignedVersion` "
            "requires. Re-sign and re-publish this release, or disable `requireSignedVersion`." },
        { "signature not base64", [&](auto& r, auto&) { r.signature = "c2lnb!mF0dXJl"; },
            UpdateErrorKind::SignatureBase64, "Invalid symbol 33, offset 5." },
        { "public key checked first",
            [&](auto& r, auto&) {
                // A one-character key can't be base64, so its error is reported before the
                // signature's.
                r.settings.pubkey = "a";
                r.signature = "!!!!";
            },
            UpdateErrorKind::SignatureBase64, "Invalid input length: 1" },
        { "signature not text", [&](auto& r, auto&) { r.signature = "/w=="; }, UpdateErrorKind::SignatureText,
            "The signature /w== could not be decoded, please check if it is a valid base64 string. The signature must "
            "be the contents of the `.sig` file generated by the pemola-release bundler, as a string." },
        { "public key without its key line", [&](auto& r, auto&) { r.settings.pubkey = base64("comment only"); },
            UpdateErrorKind::SignatureCheck, encoding },
        { "three lines", [&](auto& r, auto&) { r.signature = first_lines(genuine, 3); },
            UpdateErrorKind::SignatureCheck, encoding },
        { "short signature record", [&](auto& r, auto&) { r.signature = with_line(genuine, 1, base64("EDshort")); },
            UpdateErrorKind::SignatureCheck, encoding },
        { "no trusted comment prefix",
            [&](auto& r, auto&) { r.signature = with_line(genuine, 2, "trusted: version:1.4.0"); },
            UpdateErrorKind::SignatureCheck, encoding },
        { "unknown algorithm",
            [&](auto& r, auto&) {
                // The second line of the file is the signature record. Changing the record's
                // second byte leaves the file well formed but names an algorithm the verifier
                // refuses.
                std::string record = unbase64(line_of(genuine, 1));
                record[1] = 'x';
                r.signature = with_line(genuine, 1, base64(record));
            },
            UpdateErrorKind::SignatureCheck, "This signature algorithm is not supported by this implementation" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh release and package per case, so no change leaks into the next case.
        AvailableUpdate release = f.release(genuine);
        std::vector<std::uint8_t> package = f.package;
        c.change(release, package);
        auto verified = verify_package(package, release);
        ASSERT_FALSE(verified);
        EXPECT_EQ(verified.error().kind(), c.kind);
        EXPECT_EQ(verified.error().text(), c.text);
    }
}

} // namespace
} // namespace pemola::update
