#pragma once
// Looking at TWS from outside: does it answer, does it run, is IB Gateway there instead, where is
// it installed, and starting it. Nothing here speaks the TWS API.

#include "platform/processes.h"

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pemola::app {

enum class BrokerProgram { Tws, Gateway };

struct GatewayInfo {
    bool up = false;
    std::uint16_t port = 0;
    bool running = false;
    std::optional<std::uint16_t> other;
    bool gateway = false;
    bool can_open = false;

    bool operator==(GatewayInfo const&) const = default;
};

// {"up":…,"port":…,"running":…,"other":…|null,"gateway":…,"can_open":…}, compact, in that order.
std::string to_json(GatewayInfo const& info);

// The machine as these commands see it. `system_tws()` gives the real pieces; tests replace them.
struct TwsSystem {
    std::function<bool(std::string const& host, std::uint16_t port)> probe_port;
    std::function<bool(BrokerProgram)> is_process_running;
    std::function<std::optional<std::filesystem::path>()> find_tws;
    std::function<std::expected<void, std::string>(
        std::filesystem::path const& program, std::filesystem::path const& working_folder)>
        start_program;
    std::array<std::uint16_t, 2> tws_ports { 7496, 7497 };     // probed for `other`, in this order
    std::array<std::uint16_t, 2> gateway_ports { 4001, 4002 }; // IB Gateway's API ports, in this order
};

TwsSystem system_tws();

// Which of the broker's programs a process is, if either: by its name or executable ("tws",
// "ibgateway", and their Windows image names), or by the main class of a Java process.
// Ended (zombie) processes are neither.
std::optional<BrokerProgram> classify_process(platform::ProcessInfo const& process);

// Scans the process list for the program. Blocking.
bool is_process_running(BrokerProgram program);

// The ranking key of an install folder: its last component read as an unsigned 32-bit decimal
// with at most one leading '+'; anything else ranks 0.
std::uint32_t folder_number(std::filesystem::path const& folder);

// /opt/Jts, then Jts in the profile folder when there is one.
std::vector<std::filesystem::path> tws_install_roots();

// The launcher "tws" directly in a root or in one of its direct subfolders; the highest-numbered
// folder wins, and among equals the one found last. Blocking (file system).
std::optional<std::filesystem::path> find_tws(std::span<std::filesystem::path const> roots);
std::optional<std::filesystem::path> find_tws();

// What `gateway_info` answers for the simulated source, without looking at anything.
GatewayInfo simulated_gateway_info(std::uint16_t port);

// Probes the configured port, the other usual TWS port, IB Gateway, the process list and the
// install folders, in that order, stopping early when the configured port answers. Blocking.
GatewayInfo probe_gateway(std::string const& host, std::uint16_t port, TwsSystem const& system);

// The body of `gateway_info` with the settings' source, host and port copied out: the simulated
// answer at once for source "sim", otherwise `probe_gateway` (blocking).
GatewayInfo gateway_info(std::string_view source, std::string const& host, std::uint16_t port, TwsSystem const& system);
GatewayInfo gateway_info(std::string_view source, std::string const& host, std::uint16_t port);

// The body of `open_tws`: nothing when TWS already runs; otherwise starts the installed TWS with
// its folder as working folder, not waiting for it. Blocking.
std::expected<void, std::string> launch_tws(TwsSystem const& system);
std::expected<void, std::string> launch_tws();

} // namespace pemola::app
