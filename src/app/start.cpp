#include "app/start.h"

#include "app/app.h"
#include "app/config.h"
#include "app/dispatcher.h"
#include "app/history_commands.h"
#include "app/live_prices.h"
#include "app/managed.h"
#include "app/settings.h"
#include "app/setup.h"
#include "app/shell_commands.h"
#include "app/update_commands.h"
#include "app/window_events.h"
#include "broker/watchdog.h"
#include "common/atomic_file.h"
#include "common/exiting.h"
#include "common/log.h"
#include "events/events.h"
#include "host/embedded_assets.h"
#include "host/host.h"
#include "platform/allocator.h"
#include "platform/instance_lock.h"
#include "platform/open_files.h"
#include "platform/own_environment.h"
#include "platform/standard_streams.h"
#include "runtime/channel.h"

#include <atomic>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <langinfo.h>
#include <pthread.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace pemola::app {

namespace {

[[noreturn]] void fail(const std::string& text)
{
    common::log_text(text);
    _exit(101);
}

// WebKit's Intl gives the page the language "C" and throws without a UTF-8 locale.
void ensure_utf8_locale()
{
    std::setlocale(LC_ALL, "");
    std::string codeset = nl_langinfo(CODESET);
    if (codeset == "UTF-8")
        return;
    platform::set_own_variable("LC_ALL", "C.UTF-8", platform::WhenSet::Replace);
    std::setlocale(LC_ALL, "");
}

struct AppContext {
    host::AppConfig config;
    host::WindowConfig main_window;
    bool ok = false;
    std::string error;
};

void* make_context(void* data)
{
    auto* context = static_cast<AppContext*>(data);
    context->config = host::AppConfig {
        .product_name = std::string(product_name),
        .version = std::string(version),
        .identifier = std::string(identifier),
    };
    context->main_window = host::WindowConfig {
        .label = std::string(main_label),
        .url = std::string(main_page),
        .title = std::string(main_title),
        .width = main_width,
        .height = main_height,
        .min_width = main_min_width,
        .min_height = main_min_height,
        .maximized = true,
        .background = std::string(main_background),
    };
    if (!host::asset_bytes("/index.html")) {
        context->error = "the embedded page is missing or damaged";
        return nullptr;
    }
    context->ok = true;
    return nullptr;
}

// Builds the application context on a thread of its own with an 8 MiB stack and waits for it.
AppContext produce_context()
{
    constexpr size_t stack_bytes = 8 * 1024 * 1024;
    AppContext context;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, stack_bytes);
    pthread_t thread;
    int started = pthread_create(&thread, &attributes, make_context, &context);
    pthread_attr_destroy(&attributes);
    if (started != 0)
        fail("unable to create thread with 8MiB stack");
    pthread_join(thread, nullptr);
    if (!context.ok)
        fail("creating the application context panicked: " + context.error);
    return context;
}

// Whether this start goes on with `local_folder`. The page's storage lives there, and two copies of
// the application on one storage each keep their own idea of it: whole sessions of one copy's
// changes were lost. So a start that finds another copy running on the folder asks it to bring its
// window to the front and ends. A copy still ending (an update's restart) is waited for; one that
// neither answers nor ends in time is started beside, as is any copy whose lock cannot be had.
bool claim_data_folder(const std::filesystem::path& local_folder)
{
    // How long a start waits for an ending copy to let the folder go, and how often it looks.
    constexpr auto lock_wait = std::chrono::seconds(10);
    constexpr auto lock_retry = std::chrono::milliseconds(100);
    std::error_code ignored;
    std::filesystem::create_directories(local_folder, ignored);
    std::filesystem::path lock_file = local_folder / ".instance.lock";
    std::string socket = (local_folder / ".instance.sock").string();
    auto const give_up = std::chrono::steady_clock::now() + lock_wait;
    for (bool asked = false;; std::this_thread::sleep_for(lock_retry)) {
        switch (platform::lock_instance(lock_file)) {
        case platform::InstanceLock::taken:
            host::serve_show_requests(socket);
            return true;
        case platform::InstanceLock::unavailable:
            return true;
        case platform::InstanceLock::held_elsewhere:
            break;
        }
        if (!asked) {
            asked = true;
            if (host::ask_running_copy_to_show(socket))
                return false;
        }
        if (std::chrono::steady_clock::now() >= give_up) {
            common::log_text("another copy of Pemola Chart holds " + local_folder.string() +
                " and does not answer; starting beside it");
            return true;
        }
    }
}

// Runs once on the main thread when the event loop is ready. Connects to nothing and sends no event.
std::expected<void, std::string> setup_app(const host::WindowConfig& main_window)
{
    AppFolders folders = app_folders();
    migrate_data_folders(folders);
    auto paths = resolve_paths(folders);
    if (!paths)
        return std::unexpected(paths.error());
    if (!claim_data_folder(*folders.local)) {
        host::exit(0);
        return {};
    }
    // The page's storage lives in the same local folder as the bar cache, by the same rules: GLib's
    // own idea of it would take a relative XDG_DATA_HOME as a folder below the working folder.
    host::set_data_folder(folders.local->string());
    // A crash while a file was being replaced leaves its temporary copy behind.
    common::remove_stale_temporaries(paths->settings_path.parent_path());
    common::remove_stale_temporaries(paths->bars_dir);
    Settings settings = load_settings(paths->settings_path);
    auto [ticks, receiver] = runtime::make_channel<common::Tick>();
    start_tick_forwarder(std::move(receiver));
    auto app = std::make_shared<App>(paths->settings_path, paths->bars_dir, std::move(ticks), std::move(settings));
    manage(app);
    // Runs until the process ends; nothing waits for it.
    (void)broker::start_watchdog(broker_context(*app));

    if (auto made = host::create_window(main_window); !made)
        return made;
    host::set_caption_colors(main_window.label, host::Caption::Focused);
    return {};
}

} // namespace

void run(std::vector<std::string> startup_args)
{
    platform::open_missing_standard_streams();
    platform::keep_allocator_thresholds();
    platform::raise_open_file_limit();
    // A write past the file-size limit (ulimit -f) then fails with EFBIG where it is made and is
    // handled as any failed write, instead of the signal ending the whole process.
    std::signal(SIGXFSZ, SIG_IGN);
    ensure_utf8_locale();
    // The folder dialog needs nothing ahead of time; the updater reads its settings once, here.
    auto updater = updater_facilities(std::move(startup_args));
    if (!updater)
        fail("error while running Pemola Chart: the updater's configuration (plugins.updater): " + updater.error());
    // The installer ends this process without the event loop's end: the clean-up runs before it.
    updater->updater_context.before_exit = host::clean_up_before_exit;
    manage_facilities(std::move(*updater));
    auto context = produce_context();
    host::set_config(context.config);

    events::set_sink(host::emit);
    register_shell_commands(host::pick_folder, host::open_uri);
    register_history_commands();
    register_feed_commands();
    register_update_commands(host::restart);

    WindowOps window_ops {
        .set_caption_colors = host::set_caption_colors,
        .window_labels = host::window_labels,
        .destroy_window = host::destroy_window,
        .exit = host::exit,
        .set_exiting = common::set_exiting,
    };
    host::set_setup_hook([main_window = context.main_window] { return setup_app(main_window); });
    host::set_window_event_handler([window_ops](const std::string& label, host::WindowEvent event) {
        handle_window_event(window_ops, label, event);
    });
    host::set_invoke_handler(invoke_handler);

    if (auto ready = host::init(); !ready)
        fail("error while running Pemola Chart: " + ready.error());
    host::run([](host::RunEvent event) {
        if (event == host::RunEvent::ExitRequested || event == host::RunEvent::Exit)
            common::set_exiting();
    });
}

} // namespace pemola::app
