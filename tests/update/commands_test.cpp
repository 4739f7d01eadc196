/*
 * Tests the update commands: the market-hours rule, the JSON built from an UpdateInfo, and the
 * check-then-install flow against a local test server run by UpdateRig. Each install test first
 * calls check(), which fills Pending from the served manifest. It then calls install(), which
 * downloads, verifies and hands over. The Handover's restart and end_process throw Restarted or
 * InstallerStarted, so a test can tell how the hand-over ended without the test process exiting or
 * restarting. Download failures come back as the reply string, while hand-over failures go to
 * stderr and end in a restart.
 */
#include "runtime/runtime.h"
#include "update/commands.h"
#include "update/handover_support.h"
#include "update/update_rig.h"
#include "update/zip_builder.h"

#include <cctz/civil_time.h>
#include <cctz/time_zone.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>

namespace pemola::update {
namespace {

namespace fs = std::filesystem;
using testing::bytes;
using testing::InstallerStarted;
using testing::Reply;
using testing::Restarted;
using testing::TemporaryFolder;
using testing::UpdateRig;
using testing::wait_for_lines;

// Seconds since the Unix epoch for a wall-clock time read in UTC, so each case below can be
// checked by hand against New York local time.
std::int64_t utc(int year, unsigned month, unsigned day, int hour, int minute, int second)
{
    return cctz::convert(cctz::civil_second(year, month, day, hour, minute, second), cctz::utc_time_zone())
        .time_since_epoch()
        .count();
}

TEST(UpdateCommands, MarketHours)
{
    struct Case {
        char const* name;
        std::int64_t t;
        bool open;
    };
    // New York is five hours behind UTC in winter and four in summer, so 09:30 local is 14:30 UTC
    // in winter and 13:30 UTC in summer. The cases probe each edge one second either side, and
    // 16:00:00 itself is already closed.
    Case const cases[] = {
        { "Monday 09:29:59 New York (winter)", utc(2024, 1, 8, 14, 29, 59), false },
        { "Monday 09:30:00", utc(2024, 1, 8, 14, 30, 0), true },
        { "Monday 15:59:59", utc(2024, 1, 8, 20, 59, 59), true },
        { "Monday 16:00:00", utc(2024, 1, 8, 21, 0, 0), false },
        { "09:30 is 13:30 UTC in summer", utc(2024, 7, 8, 13, 30, 0), true },
        { "13:30 UTC is 08:30 in winter", utc(2024, 1, 8, 13, 30, 0), false },
        { "Saturday noon", utc(2024, 1, 13, 17, 0, 0), false },
        { "Sunday noon", utc(2024, 1, 14, 17, 0, 0), false },
        { "a weekday holiday counts as a weekday", utc(2024, 7, 4, 14, 0, 0), true },
        { "Friday evening in New York is Saturday in UTC", utc(2024, 1, 13, 0, 30, 0), false },
    };
    for (auto const& c : cases) {
        // SCOPED_TRACE adds the case name to any failure, since otherwise every case reports the
        // same line.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(market_open_at(c.t), c.open);
    }
}

TEST(UpdateCommands, UpdateInfoIsCompactJsonInItsKeyOrder)
{
    // Quotes, newline and backslash in the notes come out escaped, and the keys keep the order
    // version, notes, market_open with no spaces, so the strings compare byte for byte.
    EXPECT_EQ(update_info_json({ "1.2.0-rc.1", "Line \"one\"\nback\\slash", true }),
        R"({"version":"1.2.0-rc.1","notes":"Line \"one\"\nback\\slash","market_open":true})");
    EXPECT_EQ(update_info_json({ "2.0.0", "", false }), R"({"version":"2.0.0","notes":"","market_open":false})");
}

// Holds what an update command keeps between calls. check() fills pending and install() consumes
// it, package is the body served at /package, and exiting and restarts record what the hand-over
// asked for.
struct CommandsRig : UpdateRig {
    Pending pending;
    std::vector<std::uint8_t> package;
    bool exiting = false;
    int restarts = 0;

    std::expected<std::optional<UpdateInfo>, std::string> check()
    {
        // The settings list the manifest address as the only endpoint. block_on runs the async
        // command to completion, so the result is ready on return.
        auto settings = this->settings({ server.url("/latest.json") });
        return runtime::block_on(update_check(settings, context(), pending));
    }

    // Offers `package_bytes` as release 1.4.0, signed with `signature`.
    void offer(std::vector<std::uint8_t> package_bytes, std::string const& signature, std::string const& notes = "")
    {
        package = std::move(package_bytes);
        server.on("/latest.json", Reply { .body = manifest("1.4.0", signature, notes) });
        server.on("/package", Reply { .body = package_text() });
    }

    // Offers, signed, an installer that writes its arguments to `record` when it runs.
    void offer_recording_installer(fs::path const& record)
    {
        auto installer = bytes(testing::recording_installer(record));
        offer(installer, key.sign_release(installer, "1.4.0"));
    }

    // The package bytes as a string, for reply bodies that take text.
    std::string package_text() const { return std::string(package.begin(), package.end()); }

    std::string install()
    {
        // restart counts and then throws, and end_process throws at once, so install() never
        // returns from a completed hand-over. An exception type means the hand-over happened, and
        // a returned string means the command stopped before it.
        Handover handover {
            .set_exiting = [this] { exiting = true; },
            .restart =
                [this] {
                    ++restarts;
                    throw Restarted {};
                },
            .end_process = [] { throw InstallerStarted {}; },
        };
        return runtime::block_on(update_install(pending, handover));
    }
};

TEST(UpdateCommands, CheckKeepsWhatItFound)
{
    CommandsRig rig;
    // Before any check Pending holds nothing, so install replies with a message instead of
    // downloading.
    EXPECT_EQ(rig.install(), "There's no update waiting");

    // The check succeeds with this signature value, so signature verification is left to install.
    rig.offer(bytes("#!/bin/sh\n"), "c2ln", "Faster \"charts\".");
    auto found = rig.check();
    ASSERT_TRUE(found && *found);
    EXPECT_EQ((*found)->version, "1.4.0");
    EXPECT_EQ((*found)->notes, "Faster \"charts\".");
    ASSERT_TRUE(rig.pending.update);
    EXPECT_EQ(rig.pending.update->version, "1.4.0");

    // A 200 carrying broken JSON makes the check fail with the client's decoding error, which
    // names the manifest URL.
    rig.server.on("/latest.json", Reply { .status = 200, .body = "{" });
    auto failed = rig.check();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "error decoding response body for url (" + rig.server.url("/latest.json") + ")");
    EXPECT_TRUE(rig.pending.update) << "a failed check keeps the update found before";

    // A manifest with no notes key still parses, and notes comes back empty.
    rig.server.on("/latest.json",
        Reply { .body = R"({"version":"1.4.0","url":")" + rig.server.url("/package") + R"(","signature":"c2ln"})" });
    auto without_notes = rig.check();
    ASSERT_TRUE(without_notes && *without_notes);
    EXPECT_EQ((*without_notes)->notes, "");

    // 204 means no update: the check succeeds with an empty optional and clears the pending
    // update, so a later install has nothing to do and never sets exiting.
    rig.server.on("/latest.json", Reply { .status = 204 });
    auto none = rig.check();
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
    EXPECT_FALSE(rig.pending.update);
    EXPECT_EQ(rig.install(), "There's no update waiting");
    EXPECT_FALSE(rig.exiting);
}

TEST(UpdateCommands, InstallStartsTheInstallerWithTheApplicationsArguments)
{
    TemporaryFolder temp;
    CommandsRig rig;
    fs::path record = temp.path() / "started.txt";
    rig.offer_recording_installer(record);
    ASSERT_TRUE(rig.check());

    // The hand-over ends in InstallerStarted after setting exiting, with no restart asked for.
    EXPECT_THROW(rig.install(), InstallerStarted);
    EXPECT_TRUE(rig.exiting);
    EXPECT_EQ(rig.restarts, 0);
    // The installer runs as its own process, so its record is polled for rather than read at once.
    auto lines = wait_for_lines(record);
    ASSERT_TRUE(lines) << "the installer did not run";
    // Seven lines are written. The first is left unchecked, and the other six must be these
    // arguments in this order.
    ASSERT_EQ(lines->size(), 7u);
    EXPECT_EQ(std::vector<std::string>(lines->begin() + 1, lines->end()),
        (std::vector<std::string> { "/P", "/UPDATE", "/R", "/ARGS", "--profile", "a b" }));
    auto requests = rig.server.requests();
    // The last request is the package download, which asks for raw bytes and sends the shared user
    // agent.
    ASSERT_EQ(requests.back().target, "/package");
    EXPECT_EQ(requests.back().headers["accept"], "application/octet-stream");
    EXPECT_EQ(requests.back().headers["user-agent"], user_agent);
}

// Two windows ask to install at once. While the first hands over (the process is about to end),
// the second has not downloaded the package, so it cannot start an installer beside the first.
TEST(UpdateCommands, ASecondInstallWaitsForTheFirst)
{
    TemporaryFolder temp;
    CommandsRig rig;
    rig.offer_recording_installer(temp.path() / "started.txt");
    // A 3 ms gap between trickled pieces keeps the first download running long enough for the
    // second install to begin during it.
    rig.server.on("/package",
        Reply { .body = rig.package_text(),
            .behaviour = Reply::Behaviour::Trickle,
            .trickle_gap = std::chrono::milliseconds(3) });
    ASSERT_TRUE(rig.check());

    // hand_overs counts entries into end_process, and the promise keeps the first install parked
    // in its hand-over until the test lets go.
    std::atomic<int> hand_overs = 0;
    std::promise<void> let_go;
    std::shared_future<void> released = let_go.get_future().share();
    // Each call runs update_install on its own thread against the shared Pending, with the
    // Handover copied into the task.
    auto install = [&] {
        Handover handover {
            .set_exiting = [] {},
            .restart = [] { throw Restarted {}; },
            .end_process =
                [&hand_overs, released] {
                    ++hand_overs;
                    // Bounded, so that a failed check above cannot leave the test waiting for ever.
                    released.wait_for(std::chrono::seconds(20));
                    throw InstallerStarted {};
                },
        };
        return std::async(std::launch::async,
            [&pending = rig.pending, handover] { return runtime::block_on(update_install(pending, handover)); });
    };
    auto package_requests = [&] {
        auto requests = rig.server.requests();
        return std::count_if(requests.begin(), requests.end(), [](auto const& r) { return r.target == "/package"; });
    };
    // Polls every 5 ms for up to 20 seconds and returns whether the condition finally held, so a
    // hang fails the assert instead of blocking the run.
    auto wait_until = [](auto done) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return done();
    };

    auto first = install();
    // The second install starts only after the first has requested the package, so the two
    // overlap.
    ASSERT_TRUE(wait_until([&] { return package_requests() == 1; }));
    auto second = install();
    ASSERT_TRUE(wait_until([&] { return hand_overs.load() == 1; }));
    // With the first parked in end_process, the server must still have seen one package request:
    // the second is waiting, not downloading.
    EXPECT_EQ(package_requests(), 1) << "the second install downloaded while the first handed over";
    EXPECT_EQ(hand_overs.load(), 1);
    // Releasing the hand-over lets both installs finish, and each ends in InstallerStarted.
    let_go.set_value();
    EXPECT_THROW(first.get(), InstallerStarted);
    EXPECT_THROW(second.get(), InstallerStarted);
}

TEST(UpdateCommands, AFailedHandOverIsReportedAndTheApplicationRestarts)
{
    TemporaryFolder temp;
    CommandsRig rig;
    // These bytes are correctly signed but this system cannot execute them, so verification passes
    // and starting the installer fails.
    auto installer = bytes("MZ this one runs elsewhere");
    rig.offer(installer, rig.key.sign_release(installer, "1.4.0"));
    ASSERT_TRUE(rig.check());

    ::testing::internal::CaptureStderr();
    EXPECT_THROW(rig.install(), Restarted);
    // The start failure goes to stderr with the OS error text. The command sets exiting and asks
    // for exactly one restart.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "update: Exec format error (os error 8)\n");
    EXPECT_TRUE(rig.exiting);
    EXPECT_EQ(rig.restarts, 1);
}

// However the server delivers the signed package, what arrives is what was signed, and it is started.
TEST(UpdateCommands, PackagesAsServersDeliverThem)
{
    struct Case {
        char const* name;
        std::function<Reply(std::string package)> reply;
    };
    // Serves the package unchanged with one extra header, so the body keeps its signed bytes
    // whatever the header claims.
    auto plain_with = [](std::string name, std::string value) {
        return [=](std::string package) {
            return Reply { .headers = { { name, value } }, .body = std::move(package) };
        };
    };
    // The gzip and br cases mark a plain body as encoded. The installer still starting shows the
    // download keeps the bytes as sent instead of decoding them.
    std::vector<Case> const cases = {
        { "chunked",
            [](std::string package) {
                return Reply { .body = std::move(package), .behaviour = Reply::Behaviour::Chunked };
            } },
        { "marked gzip without being asked", plain_with("Content-Encoding", "gzip") },
        { "marked br without being asked", plain_with("Content-Encoding", "br") },
        { "as text/html", plain_with("Content-Type", "text/html; charset=utf-8") },
        { "slowly",
            [](std::string package) {
                return Reply { .body = std::move(package),
                    .behaviour = Reply::Behaviour::Trickle,
                    .trickle_gap = std::chrono::milliseconds(2) };
            } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder temp;
        CommandsRig rig;
        fs::path record = temp.path() / "started.txt";
        rig.offer_recording_installer(record);
        // Replaces the plain /package reply that offer set, using the package text built from the
        // signed installer.
        rig.server.on("/package", c.reply(rig.package_text()));
        ASSERT_TRUE(rig.check());
        EXPECT_THROW(rig.install(), InstallerStarted);
        EXPECT_TRUE(wait_for_lines(record)) << "the installer did not run";
    }
}

// Where the package lies behind redirects, the download follows up to ten of them.
TEST(UpdateCommands, PackageBehindRedirects)
{
    struct Case {
        char const* name;
        int hops;
        std::string reply; // empty when the installer starts
    };
    Case const cases[] = {
        { "301, 302, 303, 307 and 308", 5, "" },
        { "ten", 10, "" },
        { "eleven", 11, "error following redirect for url (*)" },
    };
    // Hop n answers with statuses[n % 5], so five hops use each redirect code once and longer
    // chains cycle through them.
    int const statuses[] = { 301, 302, 303, 307, 308 };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder temp;
        CommandsRig rig;
        fs::path record = temp.path() / "started.txt";
        rig.offer_recording_installer(record);
        // Builds /package -> /hop1 -> ... -> /hopN with each step redirecting to the next, and
        // serves the package at the last. With eleven hops the client refuses the eleventh
        // redirect.
        for (int hop = 0; hop < c.hops; ++hop) {
            std::string from = hop == 0 ? "/package" : "/hop" + std::to_string(hop);
            rig.server.on(from,
                Reply { .status = statuses[hop % 5], .headers = { { "Location", "/hop" + std::to_string(hop + 1) } } });
        }
        rig.server.on("/hop" + std::to_string(c.hops), Reply { .body = rig.package_text() });
        ASSERT_TRUE(rig.check());
        if (c.reply.empty()) {
            EXPECT_THROW(rig.install(), InstallerStarted);
            EXPECT_TRUE(wait_for_lines(record)) << "the installer did not run";
        } else {
            std::string expected = c.reply;
            // The error names the first address, /package, not the hop where the client stopped.
            expected.replace(expected.find('*'), 1, rig.server.url("/package"));
            EXPECT_EQ(rig.install(), expected);
            // A refused redirect chain fails before the hand-over, so exiting stays false.
            EXPECT_FALSE(rig.exiting);
        }
    }
}

// A user and password in the package's address are sent as Basic authorization to that server
// alone, and never shown in a failure.
TEST(UpdateCommands, CredentialsInThePackageAddress)
{
    struct Case {
        char const* name;
        std::string location;                    // where /package sends the client on, if anywhere
        std::vector<std::string> authorizations; // per request for the package, in order
        std::string reply;                       // empty when the installer starts
    };
    // The header expected wherever the credentials are sent. Where a request carried none, the
    // recorded authorization is an empty string.
    std::string const basic = "Basic " + testing::base64("updates:s3cret");
    std::vector<Case> const cases = {
        { "the same server", "", { basic }, "" },
        { "a redirect on the same server", "/moved", { basic, basic }, "" },
        { "a redirect to another host name", "https://localhost:{port}/moved", { basic, "" }, "" },
        { "a body cut short", "cut", { basic },
            "request or response body error for url (https://127.0.0.1:{port}/package)" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder temp;
        CommandsRig rig;
        // The port is known only once the server runs, so case strings carry {port} and fill
        // replaces its first occurrence.
        std::string const port = std::to_string(rig.server.port());
        auto fill = [&](std::string text) {
            if (auto at = text.find("{port}"); at != std::string::npos)
                text.replace(at, 6, port);
            return text;
        };
        fs::path record = temp.path() / "started.txt";
        auto installer = bytes(testing::recording_installer(record));
        std::string const package(installer.begin(), installer.end());
        std::string manifest = rig.manifest("1.4.0", rig.key.sign_release(installer, "1.4.0"));
        manifest.replace(manifest.find("https://"), 8, "https://updates:s3cret@");
        rig.server.on("/latest.json", Reply { .body = manifest });
        // A location of "cut" marks a truncated body, not an address.
        if (c.location == "cut")
            rig.server.on("/package", Reply { .body = package, .behaviour = Reply::Behaviour::CutShort });
        else if (!c.location.empty())
            rig.server.on("/package", Reply { .status = 302, .headers = { { "Location", fill(c.location) } } });
        else
            rig.server.on("/package", Reply { .body = package });
        rig.server.on("/moved", Reply { .body = package });
        ASSERT_TRUE(rig.check());
        if (c.reply.empty()) {
            EXPECT_THROW(rig.install(), InstallerStarted);
            EXPECT_TRUE(wait_for_lines(record)) << "the installer did not run";
        } else {
            // The failure message names the package address without the user and password.
            EXPECT_EQ(rig.install(), fill(c.reply));
        }
        // Every request except the manifest is a package request, kept in order. The redirect to
        // localhost reaches the same server under another host name, so it must arrive with no
        // authorization.
        std::vector<std::string> authorizations;
        for (auto& request : rig.server.requests()) {
            if (request.target != "/latest.json")
                authorizations.push_back(request.headers["authorization"]);
        }
        EXPECT_EQ(authorizations, c.authorizations);
    }
}

// The client takes only http and https; a package offered at another scheme is refused before any
// request, as the client's builder refuses it.
TEST(UpdateCommands, APackageAddressOfAnotherSchemeIsABuilderError)
{
    TemporaryFolder temp;
    CommandsRig rig;
    auto const installer = bytes("#!/bin/sh\nexit 0\n");
    std::string manifest = rig.manifest("1.4.0", rig.key.sign_release(installer, "1.4.0"));
    // Only the package address changes scheme, and the check itself still runs over https.
    manifest.replace(manifest.find("https://"), 8, "ftp://");
    rig.server.on("/latest.json", Reply { .body = manifest });
    ASSERT_TRUE(rig.check());
    std::string url = rig.server.url("/package");
    url.replace(0, 8, "ftp://");
    EXPECT_EQ(rig.install(), "builder error for url (" + url + ")");
    EXPECT_TRUE(rig.pending.update) << "a failed download leaves the update waiting";
    // The package is refused before any request, so the fresh temporary folder stays empty.
    EXPECT_TRUE(fs::is_empty(temp.path()));
}

TEST(UpdateCommands, RefusedPackages)
{
    using testing::make_zip;
    using testing::ZipEntry;
    auto const installer = bytes("#!/bin/sh\nexit 0\n");
    struct Case {
        char const* name;
        std::function<void(CommandsRig&)> offer;
        std::string reply;  // when the download refuses it
        std::string stderr; // when the hand-over does
    };
    // Signs the package for the given version, so a case can sign for a release other than the one
    // the manifest announces.
    auto signed_offer = [&](std::vector<std::uint8_t> package, std::string version = "1.4.0") {
        return [package, version](CommandsRig& rig) { rig.offer(package, rig.key.sign_release(package, version)); };
    };
    std::string const body(installer.begin(), installer.end());
    // The installer offered as signed, its download answered with `reply`.
    auto answered = [&](Reply reply) {
        return [offer = signed_offer(installer), reply](CommandsRig& rig) {
            offer(rig);
            rig.server.on("/package", reply);
        };
    };
    // A Content-Length 100 bytes past the body is a body error. One 5 bytes short makes the client
    // keep only the first bytes, which then fail the signature. A 200 HTML page fails verification
    // the same way.
    std::vector<Case> const cases = {
        { "bad signature",
            [&](CommandsRig& rig) {
                // The last byte changes after the original was signed, so the served bytes no
                // longer match the signature.
                auto altered = installer;
                altered.back() = '1';
                rig.offer(altered, rig.key.sign_release(installer, "1.4.0"));
            },
            "The signature verification failed", "" },
        { "another key",
            [&](CommandsRig& rig) { rig.offer(installer, testing::KeyPair().sign_release(installer, "1.4.0")); },
            "The signature was created with a different key than the one provided", "" },
        { "altered trusted comment",
            [&](CommandsRig& rig) {
                // Replacing the trusted comment of a valid signature makes verification fail, just
                // as altering the package does.
                rig.offer(installer,
                    testing::with_trusted_comment(
                        rig.key.sign_release(installer, "1.4.0"), "version:1.4.0\tfile:another"));
            },
            "The signature verification failed", "" },
        { "signed for an older release", signed_offer(installer, "1.3.0"),
            "The update was signed for version 1.3.0 but the update endpoint announced version 1.4.0. The endpoint "
            "response may have been tampered with to force installing a different release.",
            "" },
        { "not found", answered(Reply { .status = 404 }), "`Download request failed with status: 404 Not Found`", "" },
        { "a redirect that names no place", answered(Reply { .status = 302, .headers = { { "Location", "" } } }),
            "`Download request failed with status: 302 Found`", "" },
        // Only 301, 302, 303, 307 and 308 send the client on; another 3xx is the answer, Location or not.
        { "a 300 that names a place",
            [&](CommandsRig& rig) {
                signed_offer(installer)(rig);
                rig.server.on("/package", Reply { .status = 300, .headers = { { "Location", "/elsewhere" } } });
                // /elsewhere serves a good package, so a client that followed this status would
                // start the installer instead of failing.
                rig.server.on("/elsewhere", Reply { .body = body });
            },
            "`Download request failed with status: 300 Multiple Choices`", "" },
        { "a 305 that names a place",
            [&](CommandsRig& rig) {
                signed_offer(installer)(rig);
                rig.server.on("/package", Reply { .status = 305, .headers = { { "Location", "/elsewhere" } } });
                rig.server.on("/elsewhere", Reply { .body = body });
            },
            "`Download request failed with status: 305 Use Proxy`", "" },
        { "truncated", answered(Reply { .body = body, .behaviour = Reply::Behaviour::CutShort }),
            "request or response body error for url (*)", "" },
        { "oversized",
            [&](CommandsRig& rig) {
                auto large = installer;
                // The package is padded with '#' to 8192 bytes, twice the 4096-byte cap set next,
                // so the body is cut off as too large.
                large.resize(8192, '#');
                signed_offer(large)(rig);
                rig.max_body_bytes = 4096;
            },
            "request or response body error for url (*)", "" },
        { "a chunked package cut short",
            answered(Reply { .body = body, .behaviour = Reply::Behaviour::ChunkedCutShort }),
            "request or response body error for url (*)", "" },
        { "a Content-Length past the package",
            answered(Reply { .body = body, .content_length = std::to_string(installer.size() + 100) }),
            "request or response body error for url (*)", "" },
        { "a Content-Length short of the package",
            answered(Reply { .body = body, .content_length = std::to_string(installer.size() - 5) }),
            "The signature verification failed", "" },
        { "an HTML page with 200",
            answered(Reply { .headers = { { "Content-Type", "text/html" } }, .body = "<html>Sign in first</html>" }),
            "The signature verification failed", "" },
        { "304", answered(Reply { .status = 304 }), "`Download request failed with status: 304 Not Modified`", "" },
        { "429 with Retry-After", answered(Reply { .status = 429, .headers = { { "Retry-After", "3600" } } }),
            "`Download request failed with status: 429 Too Many Requests`", "" },
        { "503 with Retry-After", answered(Reply { .status = 503, .headers = { { "Retry-After", "120" } } }),
            "`Download request failed with status: 503 Service Unavailable`", "" },
        { "a package that stalls",
            [&](CommandsRig& rig) {
                signed_offer(installer)(rig);
                // The client gives up when a download makes too little progress for 1 second, and
                // pieces 1500 ms apart exceed that.
                rig.low_speed_time = std::chrono::seconds(1);
                rig.server.on("/package",
                    Reply { .body = body,
                        .behaviour = Reply::Behaviour::Trickle,
                        .trickle_gap = std::chrono::milliseconds(1500) });
            },
            "request or response body error for url (*)", "" },
        { "ZIP entry with ../", signed_offer(make_zip({ { "../setup.exe", "#!/bin/sh\n", 0100755 } })), "",
            "update: invalid Zip archive: the entry \"../setup.exe\" would be extracted outside its folder\n" },
        { "ZIP with a link", signed_offer(make_zip({ { "setup.exe", "/bin/sh", 0120777 } })), "",
            "update: invalid Zip archive: the entry \"setup.exe\" is a link\n" },
    };
    // Each case gets a fresh folder, rig and server, so state from one refusal cannot reach the
    // next.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder temp;
        CommandsRig rig;
        c.offer(rig);
        ASSERT_TRUE(rig.check());
        std::string url = rig.server.url("/package");
        // A non-empty reply means install returns before handing over, and * in it stands for the
        // package URL.
        if (!c.reply.empty()) {
            std::string reply = rig.install();
            std::string expected = c.reply;
            if (auto star = expected.find('*'); star != std::string::npos)
                expected.replace(star, 1, url);
            EXPECT_EQ(reply, expected);
            EXPECT_FALSE(rig.exiting);
            EXPECT_TRUE(rig.pending.update) << "a failed download leaves the update waiting";
            // A refused download keeps the update pending and leaves the folder empty.
            EXPECT_TRUE(fs::is_empty(temp.path())) << "a failed download leaves nothing on disk";
        } else {
            ::testing::internal::CaptureStderr();
            // ZIP packages pass download and signature checks and are refused while unpacking in
            // the hand-over. One entry named ../setup.exe would land outside its folder, and mode
            // 0120777 marks a symbolic link. The error goes to stderr and the application
            // restarts.
            EXPECT_THROW(rig.install(), Restarted);
            EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.stderr);
            EXPECT_TRUE(rig.exiting);
        }
        // However the package is refused, no setup.exe may appear in the temporary folder.
        EXPECT_FALSE(fs::exists(temp.path() / "setup.exe"));
    }
}

} // namespace
} // namespace pemola::update
