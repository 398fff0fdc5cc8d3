#include "host.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <vector>

#include <gdk/gdkx.h>

#include "external_opener.hpp"
#include "instance_name.hpp"
#include "main_window.hpp"
#include "page_printer.hpp"
#include "process_environment.hpp"
#include "single_instance.hpp"
#include "startup_trace.hpp"
#include "web_context.hpp"
#include "xdg_folders.hpp"

namespace tarvela::gtk {
namespace {

struct Host {
    SingleInstance& instance;
    const HostConfig& config;
    HostOptions options;
    CommandTable commands;
    GObjectPtr<WebKitWebContext> context;
    std::vector<std::unique_ptr<MainWindow>> windows;
    int windows_open = 0;
    bool started = false; // the windows of the configuration have been created
};

void on_window_destroyed(GtkWidget*, gpointer data) {
    auto& host = *static_cast<Host*>(data);
    if (--host.windows_open > 0)
        return;
    host.instance.finishing();
    gtk_main_quit();
}

// A second start is the user asking for the window now: on X11 the focus request carries the current
// server time, or a window manager (or the X server, without one) could refuse it as stale.
void present_first_window(void* data) {
    auto& host = *static_cast<Host*>(data);
    if (host.windows.empty())
        return; // still being created; it is shown at once anyway
    GtkWindow* window = GTK_WINDOW(host.windows.front()->window);
    GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
    guint32 now = GDK_CURRENT_TIME;
#ifdef GDK_WINDOWING_X11
    if (native != nullptr && GDK_IS_X11_WINDOW(native))
        now = gdk_x11_get_server_time(native);
#endif
    gtk_window_present_with_time(window, now);
}

void open_windows(Host& host) {
    if (host.started)
        return;
    host.started = true;
    for (const WindowSpec& spec : host.config.windows) {
        if (!spec.create_at_start)
            continue;
        auto window =
            open_window(spec, host.config, host.commands, host.context.get(), host.options.automation);
        g_signal_connect(window->window, "destroy", G_CALLBACK(on_window_destroyed), &host);
        host.windows.push_back(std::move(window));
        ++host.windows_open;
    }
    if (host.windows_open == 0)
        gtk_main_quit();
}

gboolean open_windows_once_running(gpointer data) {
    mark_startup("loop-running");
    open_windows(*static_cast<Host*>(data));
    return G_SOURCE_REMOVE;
}

WebKitWebView* on_automation_view_wanted(WebKitAutomationSession*, gpointer data) {
    // The driver may ask before the idle callback has run.
    auto& host = *static_cast<Host*>(data);
    open_windows(host);
    return host.windows.empty() ? nullptr : host.windows.front()->view;
}

// WebKitWebDriver drives the main window's view instead of opening windows of its own.
void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    auto& host = *static_cast<Host*>(data);
    Handle<WebKitApplicationInfo, webkit_application_info_unref> info(webkit_application_info_new());
    webkit_application_info_set_name(info.get(), host.config.product_name.c_str());
    webkit_application_info_set_version(info.get(), host.config.version.major, host.config.version.minor,
                                        host.config.version.patch);
    webkit_automation_session_set_application_info(session, info.get());
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_view_wanted), data);
}

bool has_child_processes() {
    const auto tasks = std::filesystem::path("/proc/self/task");
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        std::ifstream children(task.path() / "children");
        std::string pid;
        if (children >> pid)
            return true;
    }
    return false;
}

// WebKit's network and web processes write the profile (localStorage among it) on their way out,
// and the system kills them when this process ends. So release the context and let them finish.
void let_web_processes_finish(Host& host) {
    host.windows.clear();
    host.context.reset();
    const gint64 deadline = g_get_monotonic_time() + 5 * G_USEC_PER_SEC;
    while (has_child_processes() && g_get_monotonic_time() < deadline) {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        g_usleep(20'000);
    }
}

// print_page prints the main window's page; the window exists by the time the page can ask.
void add_print_command(Host& host) {
    PagePrinter print = page_printer(
        [&host]() -> WebKitWebView* { return host.windows.empty() ? nullptr : host.windows.front()->view; });
    host.commands.emplace(std::string(print_page_command),
                          [print = std::move(print)](const nlohmann::json&) -> Result<nlohmann::json> {
                              auto asked = print();
                              if (!asked)
                                  return Error{asked.error()};
                              return nlohmann::json(asked.value());
                          });
}

int fail(const std::string& reason) {
    std::cerr << "error while running Tarvela: " << reason << '\n';
    return 101;
}

} // namespace

int run_host(const HostConfig& config, const HostOptions& options) {
    prepare_graphics_environment(); // before the bus connection's thread starts: it sets variables
    SingleInstance instance(instance_name(config.identifier, profile_data_folder(config)));
    if (instance.handed_over())
        return 0;
    mark_startup("instance-claimed");
    prepare_accessibility_environment(instance.bus());
    if (!gtk_init_check(nullptr, nullptr)) {
        const char* display = std::getenv("DISPLAY");
        return fail(std::string("cannot open the display ") +
                    (display != nullptr ? display : "(DISPLAY is not set)"));
    }
    mark_startup("gtk-ready");
    Host host{instance,
              config,
              options,
              host_commands(config, xdg_known_folders(), default_browser_opener()),
              make_web_context(config, options),
              {},
              0};
    mark_startup("context-ready");
    add_print_command(host);
    instance.on_second_start(present_first_window, &host);
    if (options.automation)
        g_signal_connect(host.context.get(), "automation-started", G_CALLBACK(on_automation_started), &host);
    // Windows are created once the loop runs.
    g_idle_add(open_windows_once_running, &host);
    gtk_main();
    let_web_processes_finish(host);
    return 0;
}

} // namespace tarvela::gtk
