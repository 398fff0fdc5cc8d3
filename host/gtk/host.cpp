#include "host.hpp"

#include <cstdlib>
#include <iostream>
#include <vector>

#include "main_window.hpp"
#include "web_context.hpp"
#include "xdg_folders.hpp"

namespace tarvela::gtk {
namespace {

struct Host {
    const HostConfig& config;
    HostOptions options;
    CommandTable commands;
    GObjectPtr<WebKitWebContext> context;
    std::vector<std::unique_ptr<MainWindow>> windows;
    int open_windows = 0;
};

void on_window_destroyed(GtkWidget*, gpointer data) {
    auto& host = *static_cast<Host*>(data);
    if (--host.open_windows == 0)
        gtk_main_quit();
}

WebKitWebView* on_automation_view_wanted(WebKitAutomationSession*, gpointer data) {
    auto& host = *static_cast<Host*>(data);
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

gboolean open_windows(gpointer data) {
    auto& host = *static_cast<Host*>(data);
    for (const WindowSpec& spec : host.config.windows) {
        if (!spec.create_at_start)
            continue;
        auto window =
            open_window(spec, host.config, host.commands, host.context.get(), host.options.automation);
        g_signal_connect(window->window, "destroy", G_CALLBACK(on_window_destroyed), &host);
        host.windows.push_back(std::move(window));
        ++host.open_windows;
    }
    if (host.open_windows == 0)
        gtk_main_quit();
    return G_SOURCE_REMOVE;
}

int fail(const std::string& reason) {
    std::cerr << "error while running Tarvela: " << reason << '\n';
    return 101;
}

} // namespace

int run_host(const HostConfig& config, const HostOptions& options) {
    if (!gtk_init_check(nullptr, nullptr)) {
        const char* display = std::getenv("DISPLAY");
        return fail(std::string("cannot open the display ") +
                    (display != nullptr ? display : "(DISPLAY is not set)"));
    }
    Host host{config, options, host_commands(config, xdg_known_folders()), make_web_context(config, options),
              {},     0};
    if (options.automation)
        g_signal_connect(host.context.get(), "automation-started", G_CALLBACK(on_automation_started), &host);
    // Windows are created once the loop runs.
    g_idle_add(open_windows, &host);
    gtk_main();
    return 0;
}

} // namespace tarvela::gtk
