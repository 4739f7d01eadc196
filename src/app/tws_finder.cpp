/*
 * Inspects the broker's desktop program from outside the program itself. It classifies entries of
 * the platform's process list, ranks install folders to find the launcher, probes API ports and
 * starts the launcher. probe_gateway and launch_tws reach the machine only through the function
 * members of a TwsSystem. system_tws fills those members with the real port probe, process scan,
 * finder and starter, and each parameterless overload builds a fresh one per call. probe_gateway
 * stops as soon as the configured port answers. Otherwise it goes on to record another answering
 * TWS port, whether IB Gateway is present, whether TWS runs and whether an install exists.
 */
#include "app/tws_finder.h"

#include "common/json_writer.h"

#include "platform/profile.h"
#include "platform/spawn.h"
#include "platform/tcp_probe.h"

#include <algorithm>
#include <charconv>
#include <fmt/format.h>

namespace pemola::app {
namespace {

// The launcher's file name is both what find_tws looks for inside a candidate folder and what it
// appends to the winning folder.
constexpr std::string_view tws_launcher = "tws";
constexpr std::string_view first_install_root = "/opt/Jts";
// launch_tws returns this text unchanged when find_tws finds no install.
constexpr std::string_view not_installed_text =
    "TWS isn't installed in /opt/Jts. Open it from the Start menu, or install it from www.interactivebrokers.com.";

// Names a broker program's process goes by: the launcher's own name on Linux, and the Windows
// image name for a copy run under Wine.
constexpr std::string_view tws_names[] = { "tws", "tws.exe" };
constexpr std::string_view gateway_names[] = { "ibgateway", "ibgateway.exe" };

// The launchers end by running Java with these main classes; IBC, the usual auto-login wrapper,
// runs the same programs through its own entry classes.
constexpr std::string_view tws_main_classes[] = { "jclient.LoginFrame", "ibcalpha.ibc.IbcTws" };
constexpr std::string_view gateway_main_classes[] = { "ibgateway.GWClient", "ibcalpha.ibc.IbcGateway" };

// Lowercases ASCII letters only, independent of locale, so "TWS.EXE" becomes "tws.exe" while bytes
// above 127 pass through unchanged.
std::string lower_case(std::string_view text)
{
    std::string lower(text);
    std::ranges::transform(lower, lower.begin(),
        [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    return lower;
}

// Splits on '/' only: a path with no slash comes back whole, and one ending in '/' gives an empty
// name.
std::string_view base_name(std::string_view path)
{
    auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Only the candidate is lowercased, so the entries of every name list must already be lower case;
// "IBGateway" matches "ibgateway".
template <std::size_t N> bool is_one_of(std::string_view name, std::string_view const (&names)[N])
{
    return std::ranges::find(names, lower_case(name)) != std::end(names);
}

// "install4j.jclient.LoginFrame" names the class "jclient.LoginFrame" inside another package
// prefix; "xjclient.LoginFrame" does not.
template <std::size_t N>
bool runs_main_class(std::vector<std::string> const& arguments, std::string_view const (&classes)[N])
{
    for (auto const& argument : arguments) {
        for (auto main_class : classes) {
            // The size check guarantees at least one character before the suffix, so the index is
            // valid. For "install4j.jclient.LoginFrame" (28 chars) and "jclient.LoginFrame" (18),
            // index 28-18-1=9 holds '.'. Class names compare case-sensitively, unlike process
            // names.
            if (argument == main_class ||
                (argument.size() > main_class.size() && argument.ends_with(main_class) &&
                    argument[argument.size() - main_class.size() - 1] == '.'))
                return true;
        }
    }
    return false;
}

// Either the executable's last component or the first argument's being exactly "java" is enough;
// "javaw" or "java17" do not count.
bool is_java(platform::ProcessInfo const& process)
{
    if (base_name(process.executable.native()) == "java")
        return true;
    return !process.arguments.empty() && base_name(process.arguments.front()) == "java";
}

// Any one of three places may match: the reported process name, the executable's last component,
// or the first argument's last component.
template <std::size_t N> bool goes_by(platform::ProcessInfo const& process, std::string_view const (&names)[N])
{
    if (is_one_of(process.name, names) || is_one_of(base_name(process.executable.native()), names))
        return true;
    return !process.arguments.empty() && is_one_of(base_name(process.arguments.front()), names);
}

// The error_code overload makes a missing or unreadable path count as absent instead of throwing.
bool has_entry(std::filesystem::path const& path)
{
    std::error_code error;
    return std::filesystem::exists(path, error);
}

} // namespace

std::string to_json(GatewayInfo const& info)
{
    common::JsonWriter out;
    out.begin_object()
        .field("up", info.up)
        .field("port", info.port)
        .field("running", info.running)
        .field("other", info.other)
        .field("gateway", info.gateway)
        .field("can_open", info.can_open)
        .end_object();
    return out.take();
}

std::optional<BrokerProgram> classify_process(platform::ProcessInfo const& process)
{
    // A zombie has already ended, so it is dropped before any name check; otherwise a leftover
    // entry could make TWS look running.
    if (process.state == 'Z')
        return std::nullopt;
    // Gateway is tested before TWS, both by name and by main class, so a Java process whose
    // arguments name classes from both lists counts as Gateway.
    if (goes_by(process, gateway_names))
        return BrokerProgram::Gateway;
    if (goes_by(process, tws_names))
        return BrokerProgram::Tws;
    // Only a Java process counts by its main class: `pgrep -f jclient.LoginFrame` is not TWS.
    if (is_java(process)) {
        if (runs_main_class(process.arguments, gateway_main_classes))
            return BrokerProgram::Gateway;
        if (runs_main_class(process.arguments, tws_main_classes))
            return BrokerProgram::Tws;
    }
    return std::nullopt;
}

bool is_process_running(BrokerProgram program)
{
    // Takes a fresh process list on every call; nothing is cached between calls.
    auto const processes = platform::list_processes();
    return std::ranges::any_of(
        processes, [program](auto const& process) { return classify_process(process) == program; });
}

std::uint32_t folder_number(std::filesystem::path const& folder)
{
    // Examples: "1030" gives 1030, "+1030" gives 1030, "latest" gives 0. A path ending in '/' has
    // an empty filename and gives 0.
    std::string name = folder.filename().string();
    std::string_view digits = name;
    if (digits.starts_with('+'))
        digits.remove_prefix(1);
    // from_chars takes no '+' and stops at the first non-digit, so this check rejects "-1", "++5"
    // and "1030a" outright instead of reading a prefix.
    if (digits.empty() || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; }))
        return 0;
    std::uint32_t number = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // Catches overflow: "4294967296" is all digits but exceeds the 32-bit range, so it ranks 0.
    if (error != std::errc() || end != digits.data() + digits.size())
        return 0;
    return number;
}

std::vector<std::filesystem::path> tws_install_roots()
{
    // The order matters, because ties go to the later candidate: /opt/Jts is listed first so that
    // the profile folder can win.
    std::vector<std::filesystem::path> roots { std::filesystem::path(first_install_root) };
    if (auto profile = platform::profile_folder())
        roots.push_back(*profile / "Jts");
    return roots;
}

std::optional<std::filesystem::path> find_tws(std::span<std::filesystem::path const> roots)
{
    std::vector<std::filesystem::path> candidates;
    for (auto const& root : roots) {
        // A root holding the launcher directly is itself a candidate. Its name "Jts" ranks 0, so
        // any numbered subfolder outranks it.
        if (has_entry(root / tws_launcher))
            candidates.push_back(root);
        std::error_code error;
        // A missing or unreadable root is skipped silently, and the remaining roots are still
        // examined.
        std::filesystem::directory_iterator entries(root, error);
        if (error)
            continue;
        // Advancing with an error_code ends this root's listing on a failed step instead of
        // throwing. Only direct entries are visited, never deeper folders.
        for (auto it = entries; it != std::filesystem::directory_iterator(); it.increment(error)) {
            if (error)
                break;
            std::error_code ignored;
            auto const& folder = it->path();
            if (std::filesystem::is_directory(folder, ignored) && has_entry(folder / tws_launcher))
                candidates.push_back(folder);
        }
    }
    if (candidates.empty())
        return std::nullopt;

    // Later candidates win ties, so a profile install beats one under /opt at equal rank.
    std::filesystem::path const* best = &candidates.front();
    // Example: candidates /opt/Jts/1019, /opt/Jts/1030 and ~/Jts/1030 give 1019, 1030, 1030, and
    // >= lets the profile's 1030 win. Within one root, directory order is unspecified, so among
    // equal numbers the winner follows listing order.
    std::uint32_t best_number = folder_number(*best);
    for (auto const& candidate : candidates) {
        if (auto number = folder_number(candidate); number >= best_number) {
            best = &candidate;
            best_number = number;
        }
    }
    // Returns the launcher file, not the folder; launch_tws uses its parent as the working folder.
    return *best / tws_launcher;
}

std::optional<std::filesystem::path> find_tws()
{
    // The roots are kept in a local because the overload takes a span over them.
    auto const roots = tws_install_roots();
    return find_tws(roots);
}

TwsSystem system_tws()
{
    TwsSystem system;
    // Each member wraps the real function; tws_ports and gateway_ports keep their defaults.
    system.probe_port = [](std::string const& host, std::uint16_t port) { return platform::probe_port(host, port); };
    system.is_process_running = [](BrokerProgram program) { return is_process_running(program); };
    system.find_tws = [] { return find_tws(); };
    system.start_program = [](std::filesystem::path const& program,
                               std::filesystem::path const& working_folder) -> std::expected<void, std::string> {
        // Starts with no arguments and reduces a platform error to its message text.
        auto started = platform::start_program(program, {}, working_folder);
        if (!started)
            return std::unexpected(started.error().message());
        return {};
    };
    return system;
}

GatewayInfo simulated_gateway_info(std::uint16_t port)
{
    // Claims an answering, running TWS with nothing else detected, and never offers to open one.
    return GatewayInfo {
        .up = true, .port = port, .running = true, .other = std::nullopt, .gateway = false, .can_open = false
    };
}

GatewayInfo probe_gateway(std::string const& host, std::uint16_t port, TwsSystem const& system)
{
    GatewayInfo info;
    info.port = port;
    // An answering configured port means up and running. other, gateway and can_open then stay at
    // their defaults and nothing else is probed.
    if (system.probe_port(host, port)) {
        info.up = true;
        info.running = true;
        return info;
    }

    // Records only the first other TWS port that answers, skipping the configured one.
    for (auto candidate : system.tws_ports) {
        if (candidate != port && system.probe_port(host, candidate)) {
            info.other = candidate;
            break;
        }
    }

    // Ports are probed only when no Gateway process is found, and any_of stops at the first port
    // that answers.
    if (system.is_process_running(BrokerProgram::Gateway)) {
        info.gateway = true;
    } else {
        info.gateway = std::ranges::any_of(
            system.gateway_ports, [&](std::uint16_t candidate) { return system.probe_port(host, candidate); });
    }

    // Here running reflects the process list alone, since the configured port did not answer.
    info.running = system.is_process_running(BrokerProgram::Tws);
    // can_open reports only whether an install was found, whatever else is running.
    info.can_open = system.find_tws().has_value();
    return info;
}

GatewayInfo gateway_info(std::string_view source, std::string const& host, std::uint16_t port, TwsSystem const& system)
{
    // Exact, case-sensitive match; any other source, including an empty one, probes the machine.
    if (source == "sim")
        return simulated_gateway_info(port);
    return probe_gateway(host, port, system);
}

GatewayInfo gateway_info(std::string_view source, std::string const& host, std::uint16_t port)
{
    return gateway_info(source, host, port, system_tws());
}

std::expected<void, std::string> launch_tws(TwsSystem const& system)
{
    // A running TWS counts as success without looking for an install or starting a second copy.
    if (system.is_process_running(BrokerProgram::Tws))
        return {};
    auto launcher = system.find_tws();
    if (!launcher)
        return std::unexpected(std::string(not_installed_text));
    // The launcher's own folder is the working folder; a start error is prefixed for the user.
    if (auto started = system.start_program(*launcher, launcher->parent_path()); !started)
        return std::unexpected("Couldn't open TWS: " + started.error());
    return {};
}

std::expected<void, std::string> launch_tws() { return launch_tws(system_tws()); }

} // namespace pemola::app
