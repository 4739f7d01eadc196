#pragma once
// The desktop host: GTK windows with one WebKit web view each, the page served from the embedded
// assets under app://localhost/, the page bridge (commands in, events out) and the event loop.
//
// Threads: everything here runs on the GTK main thread except the calls marked "any thread".

#include "host/invocation.h"

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pemola::host {

// The origin the page is served from; the bridge exists only in pages of this origin.
inline constexpr std::string_view app_origin = "app://localhost";

struct AppConfig {
    std::string product_name; // "Pemola Chart"
    std::string version;      // answered to the page's version command
    std::string identifier;   // names the application's data folders
};

struct WindowConfig {
    std::string label;
    std::string url; // relative to the page root: "index.html", "index.html?pop=3"
    std::string title;
    int width = 800;
    int height = 600;
    int min_width = 0;
    int min_height = 0;
    std::optional<int> x; // both or neither; without them the window is centred
    std::optional<int> y;
    bool maximized = false;
    std::string background = "#0F1216";
};

enum class WindowEvent {
    Focused,
    Unfocused,
    CloseRequested,
    Destroyed,
};

// The caption's colours: those of the window with the focus, or of one without.
enum class Caption {
    Focused,
    Unfocused,
};

enum class RunEvent {
    Ready,
    ExitRequested,
    Exit,
};

using SetupHook = std::function<std::expected<void, std::string>()>;
// Returns false for a command name it does not know; the host then answers "Command {} not found".
using InvokeHandler = std::function<bool(Invocation&)>;
using WindowEventHandler = std::function<void(const std::string& label, WindowEvent)>;
using RunEventHandler = std::function<void(RunEvent)>;

void set_config(AppConfig config);
const AppConfig& config();
// The application's local data folder, as start-up resolved it: the web view keeps the page's
// storage and its caches in "webview" below it. Set before the first window is made.
void set_data_folder(std::string folder);
void set_setup_hook(SetupHook hook);
void set_invoke_handler(InvokeHandler handler);
void set_window_event_handler(WindowEventHandler handler);

// Initialises GTK and WebKit. False when there is no display.
std::expected<void, std::string> init();

// Runs the event loop until exit() is asked, then ends the process with that code. The setup hook
// runs once when the loop is ready, before any window event or command.
[[noreturn]] void run(RunEventHandler on_run_event);

// Asks the event loop to end the process with `code`. Any thread.
void exit(int code);

// The application's clean-up before it ends: the socket later starts reach this copy by goes, and
// the standard streams are flushed. Runs when the event loop has ended, and before an update's
// installer takes over, which ends the process without coming back here. Any thread; running it
// twice does no harm.
void clean_up_before_exit();

// Asks the event loop to end; once it has, the running executable is started again with
// `arguments` after argument 0, not waited for, and this process ends with code 0. Any thread
// except the main one; the calling thread never returns.
[[noreturn]] void restart(std::vector<std::string> arguments);

// Runs `work` on the main thread: at once when called from the event loop itself, otherwise once
// the loop comes to it (never, once the loop has ended). Any thread.
void run_on_main(std::function<void()> work);

std::expected<void, std::string> create_window(const WindowConfig& config);
std::vector<std::string> window_labels();
bool destroy_window(const std::string& label);
bool close_window(const std::string& label); // as if the user closed it
void set_caption_colors(const std::string& label, Caption caption);

// Sends an event to every window's page. Any thread; batched per main-loop turn.
void emit(std::string_view event, std::string payload_json);

// Shows the folder dialog over `parent_label` and returns at once; `done` is called on the main
// thread with the user's choice, nothing when cancelled. Any thread. Nothing waits while the
// dialog is open.
void pick_folder(
    const std::string& parent_label, const std::string& title, std::function<void(std::optional<std::string>)> done);

// A later start of the application on the same data folder reaches this running copy through a
// socket at `path` and asks it to bring its main window to the front. Served from the event loop
// until the process ends; a socket that cannot be made is said on standard error and left out.
void serve_show_requests(const std::string& path);

// Asks the copy that serves at `path` to bring its main window to the front; true once it has.
// False when nobody serves there, the copy is ending, or it does not answer within a few seconds.
bool ask_running_copy_to_show(const std::string& path);

// Hands `uri` to the desktop's default handler. Main thread or any thread.
std::expected<void, std::string> open_uri(const std::string& uri);

// True when `uri` belongs to the app's own pages.
bool is_app_uri(std::string_view uri);

} // namespace pemola::host
