// The command bridge of one window: two user scripts, top frame only, injected before any page script
// (the page world's `__TARVELA_INTERNALS__` and its partner in the host's own script world), and the
// message handler that only the host's world can reach.
#pragma once

#include <string>
#include <webkit2/webkit2.h>

#include "bridge.hpp"
#include "gobject.hpp"

namespace tarvela::gtk {

struct BridgeTarget {
    const HostConfig* config;
    const CommandTable* commands;
    std::string window_label;
    WebKitWebView* view = nullptr; // set once the view exists; its address is the one the grants judge
};

// A content manager carrying the bridge; `target` must outlive it.
GObjectPtr<WebKitUserContentManager> make_bridge(BridgeTarget* target);

} // namespace tarvela::gtk
