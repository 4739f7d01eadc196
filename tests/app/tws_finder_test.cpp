/*
 * Checks how the broker program is found, recognised, probed and started. folder_number ranks
 * version folders and find_tws picks the best launcher from a list of roots. classify_process
 * recognises the running programs, and gateway_info probes ports in a fixed order and reports the
 * result, which to_json formats. launch_tws starts the launcher. The probe and launch tests pass a
 * TwsSystem whose hooks record each call, while port probes themselves are real, against loopback
 * sockets that either listen or are only bound.
 */
#include "app/tws_finder.h"

#include "platform/tcp_probe.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <fstream>
#include <map>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace pemola::app {
namespace {

namespace fs = std::filesystem;

using pemola::testing::TempFolder;

// Writes a shell script named "tws" with owner read, write and execute permissions, so it counts
// as an executable launcher.
void make_launcher(fs::path const& folder)
{
    fs::create_directories(folder);
    std::ofstream(folder / "tws") << "#!/bin/sh\n";
    fs::permissions(folder / "tws", fs::perms::owner_all);
}

TEST(FolderNumber, RanksNumberedFoldersByTheirNumber)
{
    struct Case {
        std::string folder;
        std::uint32_t number;
    };
    // Only the last component counts: decimal digits with at most one leading '+', leading zeros
    // allowed, up to 4294967295 (the largest 32-bit unsigned value). Anything else gives 0, the
    // rank of an unnumbered folder: one past that value, a dot, a minus, a blank, a trailing
    // letter, a bare sign, or a non-numeric name.
    std::vector<Case> const cases = {
        { "/opt/Jts/1030", 1030 },
        { "/opt/Jts/+1030", 1030 },
        { "/opt/Jts/00981", 981 },
        { "/opt/Jts/4294967295", 4294967295u },
        { "/opt/Jts/4294967296", 0 },
        { "/opt/Jts/10.30", 0 },
        { "/opt/Jts/-5", 0 },
        { "/opt/Jts/+", 0 },
        { "/opt/Jts/-", 0 },
        { "/opt/Jts/++5", 0 },
        { "/opt/Jts/ 5", 0 },
        { "/opt/Jts/5a", 0 },
        { "/opt/Jts", 0 },
        { "/", 0 },
        { "", 0 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.folder);
        EXPECT_EQ(folder_number(c.folder), c.number);
    }
}

TEST(FindTws, PrefersTheHighestNumberedFolder)
{
    TempFolder temp;
    fs::path const first = temp.path() / "opt-Jts";
    fs::path const second = temp.path() / "home-Jts";

    struct Case {
        std::string name;
        std::vector<fs::path> launchers; // folders holding a "tws"
        std::optional<fs::path> found;   // folder of the answer
    };
    // Within a root, the highest-numbered subfolder beats the root itself and unnumbered
    // subfolders. Across roots the higher rank wins, and at equal rank the later root wins. Only
    // each root and its immediate subfolders are searched.
    std::vector<Case> const cases = {
        { "numbered beats root and lower", { first, first / "981", first / "1030" }, first / "1030" },
        { "plus sign counts", { first / "981", first / "+1030" }, first / "+1030" },
        { "numbered in the first root beats the second's root", { first / "1030", second }, first / "1030" },
        { "equal rank: the profile root wins", { first, second }, second },
        { "equal rank across roots: later root wins", { first / "tws-latest", second / "stable" }, second / "stable" },
        { "root alone", { first }, first },
        { "two levels deep is not searched", { first / "a" / "b" }, std::nullopt },
        { "nothing installed", {}, std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(first);
        fs::remove_all(second);
        // The first root is recreated even when a case puts nothing in it; the second may stay
        // absent.
        fs::create_directories(first);
        for (auto const& folder : c.launchers)
            make_launcher(folder);
        // The third root never exists, so find_tws must skip a missing root without failing.
        std::vector<fs::path> const roots { first, second, temp.path() / "missing" };
        auto found = find_tws(roots);
        if (c.found)
            EXPECT_EQ(found, *c.found / "tws");
        else
            EXPECT_EQ(found, std::nullopt);
    }
}

TEST(FindTws, AmongUnnumberedSubfoldersTheLastListedWins)
{
    TempFolder temp;
    make_launcher(temp.path() / "stable");
    make_launcher(temp.path() / "latest");
    fs::path last_listed;
    // Directory order is not alphabetical, so the test asks the iterator which entry comes last
    // instead of assuming "stable" or "latest".
    for (auto const& entry : fs::directory_iterator(temp.path()))
        last_listed = entry.path();
    std::vector<fs::path> const roots { temp.path() };
    EXPECT_EQ(find_tws(roots), last_listed / "tws");
}

TEST(FindTws, LinkedVersionFolderIsFollowed)
{
    TempFolder temp;
    make_launcher(temp.path() / "elsewhere" / "1030");
    fs::create_directories(temp.path() / "Jts");
    // The version folder is a directory link, and the answer keeps the path through the link, not
    // the link's target.
    fs::create_directory_symlink(temp.path() / "elsewhere" / "1030", temp.path() / "Jts" / "1030");
    std::vector<fs::path> const roots { temp.path() / "Jts" };
    EXPECT_EQ(find_tws(roots), temp.path() / "Jts" / "1030" / "tws");
}

TEST(ClassifyProcess, RecognisesTwsAndGatewayOnly)
{
    using platform::ProcessInfo;
    struct Case {
        std::string name;
        ProcessInfo process;
        std::optional<BrokerProgram> program;
    };
    // Builds a process named "java" in state 'S' with pid 10, varying only its executable and
    // arguments.
    auto const java = [](std::string executable, std::vector<std::string> arguments) {
        return ProcessInfo {
            .pid = 10, .name = "java", .state = 'S', .executable = executable, .arguments = arguments
        };
    };
    // A zombie (state 'Z') never counts. The names "tws" and "ibgateway" count regardless of case,
    // as "TWS.EXE" shows, but names that merely contain "tws" do not. A java process counts only
    // when an argument names a known main class exactly. Arguments that merely mention that class
    // or a launcher path, as with pgrep or vim, do not count.
    std::vector<Case> const cases = {
        { "launcher script",
            { .pid = 1,
                .name = "tws",
                .state = 'S',
                .executable = "/usr/bin/dash",
                .arguments = { "/bin/sh", "/home/u/Jts/1030/tws" } },
            BrokerProgram::Tws },
        { "Windows image name in capitals", { .pid = 1, .name = "TWS.EXE", .state = 'S' }, BrokerProgram::Tws },
        { "gateway launcher",
            { .pid = 1,
                .name = "ibgateway",
                .state = 'S',
                .executable = "/home/u/Jts/ibgateway/1030/ibgateway",
                .arguments = { "/home/u/Jts/ibgateway/1030/ibgateway" } },
            BrokerProgram::Gateway },
        { "TWS in its bundled Java",
            java("/home/u/Jts/1030/jre/bin/java",
                { "/home/u/Jts/1030/jre/bin/java", "-Xmx768m", "-cp", "/home/u/Jts/1030/jars/*",
                    "install4j.jclient.LoginFrame", "/home/u/Jts" }),
            BrokerProgram::Tws },
        { "gateway in its bundled Java",
            java("/home/u/Jts/ibgateway/1030/jre/bin/java",
                { "/home/u/Jts/ibgateway/1030/jre/bin/java", "install4j.ibgateway.GWClient", "/home/u/Jts" }),
            BrokerProgram::Gateway },
        { "gateway through IBC", java("/usr/lib/jvm/java-17/bin/java", { "java", "ibcalpha.ibc.IbcGateway" }),
            BrokerProgram::Gateway },
        { "TWS through IBC", java("/usr/lib/jvm/java-17/bin/java", { "java", "ibcalpha.ibc.IbcTws" }),
            BrokerProgram::Tws },
        { "searching for the class is not TWS",
            { .pid = 1,
                .name = "pgrep",
                .state = 'S',
                .executable = "/usr/bin/pgrep",
                .arguments = { "pgrep", "-f", "jclient.LoginFrame" } },
            std::nullopt },
        { "other class with the same ending", java("/usr/bin/java", { "java", "myjclient.LoginFrame" }), std::nullopt },
        { "other Java program under Jts", java("/home/u/Jts/1030/jre/bin/java", { "java", "-jar", "updater.jar" }),
            std::nullopt },
        { "name merely containing tws",
            { .pid = 1,
                .name = "twsd",
                .state = 'S',
                .executable = "/usr/sbin/twsd",
                .arguments = { "/usr/sbin/twsd" } },
            std::nullopt },
        { "another name containing tws", { .pid = 1, .name = "mytws", .state = 'S' }, std::nullopt },
        { "editor on the launcher",
            { .pid = 1,
                .name = "vim",
                .state = 'S',
                .executable = "/usr/bin/vim",
                .arguments = { "vim", "/home/u/Jts/1030/tws" } },
            std::nullopt },
        { "ended TWS", { .pid = 1, .name = "tws", .state = 'Z' }, std::nullopt },
        { "kernel thread", { .pid = 2, .name = "kthreadd", .state = 'S' }, std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(classify_process(c.process), c.program);
    }
}

// A TCP socket on a loopback port of its own, listening (answers) or bound only (refuses).
class LoopbackPort {
public:
    explicit LoopbackPort(bool listening)
    {
        // SOCK_CLOEXEC keeps the socket from being inherited by processes started during the
        // tests.
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        // sin_port stays zero from the value-initialisation, so bind picks a free port, which
        // getsockname then reads back.
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        // A socket that is bound but not listening refuses connections, so the probe sees a closed
        // port that no other program can take meanwhile.
        if (listening)
            ::listen(m_fd, 16);
    }
    ~LoopbackPort() { ::close(m_fd); }
    LoopbackPort(LoopbackPort const&) = delete;
    LoopbackPort& operator=(LoopbackPort const&) = delete;
    std::uint16_t port() const { return m_port; }

private:
    int m_fd = -1;
    std::uint16_t m_port = 0;
};

// Real probes of loopback ports standing in for the fixed ports, with the process list and the
// install search faked; every probe and check is recorded by role.
class GatewayProbe : public ::testing::Test {
protected:
    // Configured is a port of its own; the other four play the two fixed ports of each program.
    enum Role { Configured, TwsFirst, TwsSecond, GatewayFirst, GatewaySecond };

    struct Machine {
        std::vector<Role> listening;
        bool gateway_process = false;
        bool tws_process = false;
        bool installed = false;
    };

    struct Record {
        std::vector<Role> probes;
        std::vector<BrokerProgram> process_checks;
        int searches = 0;
    };

    // `configured` names the role whose port the settings hold; the Configured port itself is
    // used when it is Configured.
    GatewayInfo run(Machine const& machine, Role configured, Record& record, std::string const& host = "127.0.0.1",
        std::string_view source = "ibkr")
    {
        // All five sockets stay open together, so each gets a distinct port, and roles maps each
        // port back to its role for recording.
        std::map<Role, std::unique_ptr<LoopbackPort>> ports;
        for (Role role : { Configured, TwsFirst, TwsSecond, GatewayFirst, GatewaySecond }) {
            bool listening = std::ranges::find(machine.listening, role) != machine.listening.end();
            ports[role] = std::make_unique<LoopbackPort>(listening);
        }
        std::map<std::uint16_t, Role> roles;
        for (auto const& [role, port] : ports)
            roles[port->port()] = role;
        // The port numbers are kept after the sockets close, so port_of can build the expected
        // values after run returns.
        m_ports.clear();
        for (auto const& [role, port] : ports)
            m_ports[role] = port->port();

        TwsSystem system;
        system.probe_port = [&](std::string const& probed_host, std::uint16_t port) {
            // roles.at throws for a port that is not one of the five, so probing any unexpected
            // port fails the test.
            record.probes.push_back(roles.at(port));
            return platform::probe_port(probed_host, port);
        };
        system.is_process_running = [&](BrokerProgram program) {
            record.process_checks.push_back(program);
            return program == BrokerProgram::Gateway ? machine.gateway_process : machine.tws_process;
        };
        system.find_tws = [&]() -> std::optional<fs::path> {
            ++record.searches;
            return machine.installed ? std::optional<fs::path>("/opt/Jts/1030/tws") : std::nullopt;
        };
        system.tws_ports = { ports[TwsFirst]->port(), ports[TwsSecond]->port() };
        system.gateway_ports = { ports[GatewayFirst]->port(), ports[GatewaySecond]->port() };
        return gateway_info(source, host, ports[configured]->port(), system);
    }

    std::uint16_t port_of(Role role) const { return m_ports.at(role); }

    std::map<Role, std::uint16_t> m_ports;
};

TEST_F(GatewayProbe, ProbesInOrderAndStopsWhereItMay)
{
    using enum BrokerProgram;
    struct Case {
        std::string name;
        Machine machine;
        Role configured;
        std::vector<Role> probes;
        std::vector<BrokerProgram> process_checks;
        std::optional<Role> other;
        bool gateway;
        bool running;
        bool can_open;
    };
    // Order: the configured port first; if it is silent, the program ports are probed. Tws ports
    // are tried in order, skipping the configured one, and the first that answers becomes other.
    // Gateway ports are then tried unless a gateway process is running, stopping at the first
    // answer, and the configured port is not skipped here. gateway is true when a gateway process
    // runs or a gateway port answers, running follows the Tws process check, and can_open follows
    // the install search.
    std::vector<Case> const cases = {
        { "nothing anywhere", {}, Configured, { Configured, TwsFirst, TwsSecond, GatewayFirst, GatewaySecond },
            { Gateway, Tws }, std::nullopt, false, false, false },
        { "TWS on its other port", { .listening = { TwsSecond }, .tws_process = true, .installed = true }, Configured,
            { Configured, TwsFirst, TwsSecond, GatewayFirst, GatewaySecond }, { Gateway, Tws }, TwsSecond, false, true,
            true },
        { "first answering TWS port wins", { .listening = { TwsFirst, TwsSecond } }, Configured,
            { Configured, TwsFirst, GatewayFirst, GatewaySecond }, { Gateway, Tws }, TwsFirst, false, false, false },
        { "configured is the second TWS port", { .listening = { TwsFirst } }, TwsSecond,
            { TwsSecond, TwsFirst, GatewayFirst, GatewaySecond }, { Gateway, Tws }, TwsFirst, false, false, false },
        { "configured is the first TWS port", {}, TwsFirst, { TwsFirst, TwsSecond, GatewayFirst, GatewaySecond },
            { Gateway, Tws }, std::nullopt, false, false, false },
        { "configured is the gateway port", {}, GatewayFirst,
            { GatewayFirst, TwsFirst, TwsSecond, GatewayFirst, GatewaySecond }, { Gateway, Tws }, std::nullopt, false,
            false, false },
        { "gateway process: no gateway ports probed", { .gateway_process = true }, Configured,
            { Configured, TwsFirst, TwsSecond }, { Gateway, Tws }, std::nullopt, true, false, false },
        { "first gateway port answers", { .listening = { GatewayFirst } }, Configured,
            { Configured, TwsFirst, TwsSecond, GatewayFirst }, { Gateway, Tws }, std::nullopt, true, false, false },
        { "second gateway port answers", { .listening = { GatewaySecond }, .installed = true }, Configured,
            { Configured, TwsFirst, TwsSecond, GatewayFirst, GatewaySecond }, { Gateway, Tws }, std::nullopt, true,
            false, true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Record record;
        auto info = run(c.machine, c.configured, record);
        EXPECT_EQ(record.probes, c.probes);
        EXPECT_EQ(record.process_checks, c.process_checks);
        // The install search runs exactly once whenever the configured port is silent, even when a
        // program is already running.
        EXPECT_EQ(record.searches, 1);
        GatewayInfo expected { .up = false,
            .port = port_of(c.configured),
            .running = c.running,
            .other = std::nullopt,
            .gateway = c.gateway,
            .can_open = c.can_open };
        if (c.other)
            expected.other = port_of(*c.other);
        EXPECT_EQ(info, expected);
    }
}

TEST_F(GatewayProbe, ConfiguredPortAnsweringEndsTheLook)
{
    Record record;
    Machine everything { .listening = { Configured, TwsFirst, GatewayFirst },
        .gateway_process = true,
        .tws_process = false,
        .installed = true };
    // An answering configured port gives up and running with nothing else probed, checked or
    // searched, even though a gateway process runs and other ports listen.
    auto info = run(everything, Configured, record);
    EXPECT_EQ(record.probes, std::vector<Role> { Configured });
    EXPECT_TRUE(record.process_checks.empty());
    EXPECT_EQ(record.searches, 0);
    EXPECT_EQ(info,
        (GatewayInfo { .up = true,
            .port = port_of(Configured),
            .running = true,
            .other = std::nullopt,
            .gateway = false,
            .can_open = false }));
}

TEST_F(GatewayProbe, HostThatDoesNotResolveAnswersNothingButStillChecks)
{
    Record record;
    Machine machine { .listening = { Configured, TwsFirst, GatewayFirst }, .tws_process = true, .installed = true };
    // An empty host cannot be reached, so all five probes are tried and fail, yet the process
    // checks and the install search still fill running and can_open.
    auto info = run(machine, Configured, record, "");
    EXPECT_EQ(record.probes.size(), 5u);
    EXPECT_EQ(info,
        (GatewayInfo { .up = false,
            .port = port_of(Configured),
            .running = true,
            .other = std::nullopt,
            .gateway = false,
            .can_open = true }));
}

TEST_F(GatewayProbe, SimulatedSourceLooksAtNothing)
{
    Record record;
    // With source "sim" nothing is looked at, and the answer has the same values as
    // simulated_gateway_info with the configured port.
    auto info = run({}, Configured, record, "127.0.0.1", "sim");
    EXPECT_TRUE(record.probes.empty());
    EXPECT_TRUE(record.process_checks.empty());
    EXPECT_EQ(record.searches, 0);
    EXPECT_EQ(info,
        (GatewayInfo { .up = true,
            .port = port_of(Configured),
            .running = true,
            .other = std::nullopt,
            .gateway = false,
            .can_open = false }));

    // Only the exact text "sim" means the simulated source.
    Record probed;
    run({}, Configured, probed, "127.0.0.1", "Sim");
    // "Sim" is not the simulated source, so all five ports are probed.
    EXPECT_EQ(probed.probes.size(), 5u);
}

TEST(GatewayInfoJson, KeysInOrderAndOtherAsNumberOrNull)
{
    // Keys keep their order, and other appears as a number when present and as null when absent.
    EXPECT_EQ(to_json(GatewayInfo {
                  .up = false, .port = 7496, .running = true, .other = 7497, .gateway = false, .can_open = true }),
        R"({"up":false,"port":7496,"running":true,"other":7497,"gateway":false,"can_open":true})");
    EXPECT_EQ(to_json(simulated_gateway_info(0)),
        R"({"up":true,"port":0,"running":true,"other":null,"gateway":false,"can_open":false})");
}

struct LaunchRecord {
    std::vector<BrokerProgram> process_checks;
    int searches = 0;
    std::vector<std::pair<fs::path, fs::path>> starts;
};

// The hooks capture record by reference, so the record must outlive the returned system.
TwsSystem fake_launch_system(LaunchRecord& record, bool running, std::optional<fs::path> installed,
    std::expected<void, std::string> start_result = {})
{
    TwsSystem system;
    system.is_process_running = [&record, running](BrokerProgram program) {
        record.process_checks.push_back(program);
        return running;
    };
    system.find_tws = [&record, installed] {
        ++record.searches;
        return installed;
    };
    system.start_program = [&record, start_result](fs::path const& program, fs::path const& folder) {
        record.starts.emplace_back(program, folder);
        return start_result;
    };
    return system;
}

TEST(LaunchTws, OutcomesInOrder)
{
    struct Case {
        std::string name;
        bool running;
        std::optional<fs::path> installed;
        std::expected<void, std::string> start_result;
        std::expected<void, std::string> result;
        int searches;
        std::size_t starts;
    };
    // The process check always comes first, and a running program ends the call with success.
    // Otherwise one search follows: no launcher gives a fixed message, and a found launcher is
    // started. A start error comes back prefixed with "Couldn't open TWS: ".
    std::vector<Case> const cases = {
        { "already running: nothing searched or started", true, std::nullopt, {}, {}, 0, 0 },
        { "not installed", false, std::nullopt, {},
            std::unexpected(std::string("TWS isn't installed in /opt/Jts. Open it from the Start menu, or install it "
                                        "from www.interactivebrokers.com.")),
            1, 0 },
        { "started", false, "/home/u/Jts/1030/tws", {}, {}, 1, 1 },
        { "start fails", false, "/home/u/Jts/1030/tws", std::unexpected(std::string("Permission denied")),
            std::unexpected(std::string("Couldn't open TWS: Permission denied")), 1, 1 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        LaunchRecord record;
        auto result = launch_tws(fake_launch_system(record, c.running, c.installed, c.start_result));
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(record.process_checks, std::vector<BrokerProgram> { BrokerProgram::Tws });
        EXPECT_EQ(record.searches, c.searches);
        ASSERT_EQ(record.starts.size(), c.starts);
        if (c.starts == 1) {
            // The launcher starts in its own folder, e.g. "/home/u/Jts/1030/tws" starts in
            // "/home/u/Jts/1030".
            EXPECT_EQ(record.starts[0], std::make_pair(*c.installed, c.installed->parent_path()));
        }
    }
}

TEST(LaunchTws, StartsTheInstalledLauncherInItsFolder)
{
    TempFolder temp;
    fs::path const root = temp.path() / "Jts";
    fs::path const report = temp.path() / "ran";
    make_launcher(root / "981");
    fs::create_directories(root / "1030");
    // The 1030 launcher writes its working folder and argument count to a temporary file, then
    // renames it, so the report appears whole or not at all; folder 981 holds a plain launcher
    // that must lose.
    std::ofstream(root / "1030" / "tws") << "#!/bin/sh\n{ pwd; echo \"$#\"; } > '" << report.string() << ".tmp' && mv '"
                                         << report.string() << ".tmp' '" << report.string() << "'\n";
    fs::permissions(root / "1030" / "tws", fs::perms::owner_all);

    // The real start hook is kept; only the process check and the search are replaced.
    TwsSystem system = system_tws();
    system.is_process_running = [](BrokerProgram) { return false; };
    system.find_tws = [&] {
        std::vector<fs::path> const roots { root };
        return find_tws(roots);
    };
    auto launched = launch_tws(system);
    ASSERT_TRUE(launched) << launched.error();

    std::optional<std::string> ran;
    // The start does not wait for the launcher, so the report is polled up to 1000 times at 10 ms,
    // about ten seconds.
    for (int i = 0; i < 1000 && !ran; ++i) {
        if (fs::exists(report)) {
            std::stringstream text;
            text << std::ifstream(report).rdbuf();
            ran = text.str();
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ASSERT_TRUE(ran) << "the launcher never ran";
    // "0" shows no arguments were passed, and the first line shows the launcher ran in its own
    // folder.
    EXPECT_EQ(*ran, (root / "1030").string() + "\n0\n");
}

} // namespace
} // namespace pemola::app
