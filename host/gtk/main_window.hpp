// One native window as its WindowSpec says, filled with a web view that carries the command bridge.
#pragma once

#include <gtk/gtk.h>
#include <memory>
#include <webkit2/webkit2.h>

#include "command_bridge.hpp"

namespace tarvela::gtk {

struct MainWindow {
    BridgeTarget bridge;
    GtkWidget* window = nullptr; // owned by GTK until the window is destroyed
    WebKitWebView* view = nullptr;
};

// Creates, shows and navigates the window to its start address.
std::unique_ptr<MainWindow> open_window(const WindowSpec& spec, const HostConfig& config,
                                        const CommandTable& commands, WebKitWebContext* context,
                                        bool automation);

} // namespace tarvela::gtk
