#include "platform/file_manager.h"

#include <gtest/gtest.h>

#include <gio/gio.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace pemola::platform {
namespace {

namespace fs = std::filesystem;

constexpr char const* file_manager_xml = R"(
<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowItems">
      <arg type="as" name="URIs" direction="in"/>
      <arg type="s" name="StartupId" direction="in"/>
    </method>
  </interface>
</node>)";

// A file manager on the test bus that records what it was asked to show.
class FakeFileManager {
public:
    // `answers` false: takes every call and never replies, like a hung file manager.
    explicit FakeFileManager(bool answers = true) : m_answers(answers)
    {
        std::promise<void> ready;
        auto started = ready.get_future();
        m_thread = std::thread([this, &ready] { serve(ready); });
        started.wait();
    }
    ~FakeFileManager()
    {
        g_main_context_invoke(
            m_context,
            [](gpointer loop) -> gboolean {
                g_main_loop_quit(static_cast<GMainLoop*>(loop));
                return G_SOURCE_REMOVE;
            },
            m_loop);
        m_thread.join();
    }

    std::vector<std::vector<std::string>> calls()
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }

private:
    static void on_call(GDBusConnection*, char const*, char const*, char const*, char const* method,
        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self_pointer)
    {
        auto* self = static_cast<FakeFileManager*>(self_pointer);
        std::vector<std::string> uris;
        if (std::string_view(method) == "ShowItems") {
            GVariant* list = g_variant_get_child_value(parameters, 0);
            for (gsize i = 0; i < g_variant_n_children(list); ++i) {
                GVariant* uri = g_variant_get_child_value(list, i);
                uris.emplace_back(g_variant_get_string(uri, nullptr));
                g_variant_unref(uri);
            }
            g_variant_unref(list);
        }
        {
            std::lock_guard lock(self->m_mutex);
            self->m_calls.push_back(std::move(uris));
        }
        if (self->m_answers)
            g_dbus_method_invocation_return_value(invocation, nullptr);
        else
            self->m_unanswered.push_back(invocation); // answered when the fake stops (GIO reads the
                                                      // test's folders once: no folder may open here)
    }

    void serve(std::promise<void>& ready)
    {
        m_context = g_main_context_new();
        g_main_context_push_thread_default(m_context);
        m_loop = g_main_loop_new(m_context, false);

        GDBusConnection* bus = g_dbus_connection_new_for_address_sync(std::getenv("DBUS_SESSION_BUS_ADDRESS"),
            GDBusConnectionFlags(
                G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(file_manager_xml, nullptr);
        GDBusInterfaceVTable vtable { on_call, nullptr, nullptr, {} };
        guint object = g_dbus_connection_register_object(
            bus, "/org/freedesktop/FileManager1", node->interfaces[0], &vtable, this, nullptr, nullptr);
        GVariant* owned = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
            "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", "org.freedesktop.FileManager1", 4u),
            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        if (owned)
            g_variant_unref(owned);
        ready.set_value();

        g_main_loop_run(m_loop);

        for (GDBusMethodInvocation* invocation : m_unanswered)
            g_dbus_method_invocation_return_value(invocation, nullptr);
        // The answers go out before the connection closes; a caller left without one would open the
        // folder instead.
        g_dbus_connection_flush_sync(bus, nullptr, nullptr);
        g_dbus_connection_unregister_object(bus, object);
        g_dbus_connection_close_sync(bus, nullptr, nullptr);
        g_object_unref(bus);
        g_dbus_node_info_unref(node);
        g_main_loop_unref(m_loop);
        g_main_context_pop_thread_default(m_context);
        g_main_context_unref(m_context);
    }

    bool m_answers;
    std::vector<GDBusMethodInvocation*> m_unanswered; // on the fake's thread only
    std::thread m_thread;
    GMainContext* m_context = nullptr;
    GMainLoop* m_loop = nullptr;
    std::mutex m_mutex;
    std::vector<std::vector<std::string>> m_calls;
};

// Every test gets a private session bus and a desktop whose default handler for folders is a
// script that records the URI it was given.
class ShowInFileManager : public testing::Test {
protected:
    void SetUp() override
    {
        gchar* daemon = g_find_program_in_path("dbus-daemon");
        if (daemon == nullptr)
            GTEST_SKIP() << "dbus-daemon is not installed";
        g_free(daemon);

        std::string pattern = (fs::temp_directory_path() / "pemola-fm-XXXXXX").string();
        m_root = fs::canonical(::mkdtemp(pattern.data()));
        fs::create_directories(m_root / "data/applications");
        fs::create_directories(m_root / "config");
        fs::create_directories(m_root / "system");
        std::ofstream(m_root / "open-folder")
            << "#!/bin/sh\nprintf '%s' \"$1\" > '" << m_root.string() << "/opened.tmp' && mv '" << m_root.string()
            << "/opened.tmp' '" << m_root.string() << "/opened'\n";
        fs::permissions(m_root / "open-folder", fs::perms::owner_all);
        std::ofstream(m_root / "data/applications/pemola-test-folders.desktop")
            << "[Desktop Entry]\nType=Application\nName=Folders\nExec=" << m_root.string()
            << "/open-folder %u\nMimeType=inode/directory;\n";
        std::ofstream(m_root / "config/mimeapps.list")
            << "[Default Applications]\ninode/directory=pemola-test-folders.desktop\n";
        ::setenv("XDG_DATA_HOME", (m_root / "data").c_str(), 1);
        ::setenv("XDG_DATA_DIRS", (m_root / "system").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (m_root / "config").c_str(), 1);
        ::setenv("XDG_CONFIG_DIRS", (m_root / "system").c_str(), 1);
        ::setenv("GIO_USE_VFS", "local", 1);

        m_bus = g_test_dbus_new(G_TEST_DBUS_NONE);
        g_test_dbus_up(m_bus);

        m_pictures = m_root / "Pictures";
        fs::create_directory(m_pictures);
        std::ofstream(m_pictures / "my chart.png") << "png";
    }

    void TearDown() override
    {
        if (m_bus) {
            g_test_dbus_down(m_bus);
            g_object_unref(m_bus);
        }
        // A folder opened instead (a file manager that timed out) is written by a process of its own
        // that may still be at work: the folder is removed once nothing writes into it any more.
        if (m_root.empty())
            return;
        std::error_code error;
        for (int attempt = 0; attempt < 200 && fs::remove_all(m_root, error) == static_cast<std::uintmax_t>(-1);
             ++attempt)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_FALSE(error) << "cannot remove " << m_root << ": " << error.message();
    }

    std::optional<std::string> opened_folder(int attempts = 1000)
    {
        for (int i = 0; i < attempts; ++i) {
            if (fs::exists(m_root / "opened")) {
                std::stringstream text;
                text << std::ifstream(m_root / "opened").rdbuf();
                return text.str();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return std::nullopt;
    }

    // Runs this thread's default main context, where the file manager is asked, until `done`.
    template <class Condition> static bool run_until(Condition done)
    {
        auto const until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            if (std::chrono::steady_clock::now() > until)
                return false;
            if (!g_main_context_iteration(nullptr, FALSE))
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    fs::path m_root;
    fs::path m_pictures;
    GTestDBus* m_bus = nullptr;
};

TEST_F(ShowInFileManager, AsksTheFileManagerToSelectTheFile)
{
    FakeFileManager file_manager;
    bool finished = false;
    auto shown = show_in_file_manager(m_pictures / "my chart.png", [&] { finished = true; });
    ASSERT_TRUE(shown) << shown.error();
    ASSERT_TRUE(run_until([&] { return finished; }));

    auto calls = file_manager.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], (std::vector<std::string> { "file://" + m_pictures.string() + "/my%20chart.png" }));
    EXPECT_FALSE(opened_folder(1)) << "the folder was opened as well";
}

TEST_F(ShowInFileManager, WithoutAFileManagerOpensTheFolder)
{
    bool finished = false;
    auto shown = show_in_file_manager(m_pictures / "my chart.png", [&] { finished = true; });
    ASSERT_TRUE(shown) << shown.error();
    ASSERT_TRUE(run_until([&] { return finished; }));
    // GIO hands a local folder to the handler as a path or as a file URI.
    auto opened = opened_folder();
    ASSERT_TRUE(opened);
    EXPECT_TRUE(*opened == m_pictures.string() || *opened == "file://" + m_pictures.string()) << *opened;
}

TEST_F(ShowInFileManager, AFileManagerThatNeverAnswersHoldsNobody)
{
    bool finished = false;
    std::chrono::steady_clock::duration took {};
    {
        FakeFileManager file_manager(false);
        auto const start = std::chrono::steady_clock::now();
        auto shown = show_in_file_manager(m_pictures / "my chart.png", [&] { finished = true; });
        took = std::chrono::steady_clock::now() - start;
        ASSERT_TRUE(shown) << shown.error();
        // The call went out from the main loop afterwards, not from inside the call above.
        EXPECT_TRUE(file_manager.calls().empty());
        ASSERT_TRUE(run_until([&] { return !file_manager.calls().empty(); }));
    }
    // Answered as it stops, or timed out first on a slow machine (GIO reads the folders of the
    // first test that opens one, so this test runs after the one that checks the opening).
    ASSERT_TRUE(run_until([&] { return finished; }));
    EXPECT_LT(took, std::chrono::milliseconds(100));
    std::cout << "show_in_file_manager returned after "
              << std::chrono::duration_cast<std::chrono::microseconds>(took).count() << " us\n";
}

} // namespace
} // namespace pemola::platform
