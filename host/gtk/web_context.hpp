// The web context every window shares: the persistent per-user profile, the own origin serving the
// packaged page, and (only with --automation) control by WebKitWebDriver.
#pragma once

#include <filesystem>
#include <webkit2/webkit2.h>

#include "config.hpp"
#include "gobject.hpp"
#include "options.hpp"

namespace tarvela::gtk {

// Where the profile's website data lives: $XDG_DATA_HOME/<identifier>/webview.
std::filesystem::path profile_data_folder(const HostConfig& config);

GObjectPtr<WebKitWebContext> make_web_context(const HostConfig& config, const HostOptions& options);

// Test builds route the network through a loopback proxy; the program itself changes nothing.
void apply_network_overrides(WebKitWebsiteDataManager* manager);

} // namespace tarvela::gtk
