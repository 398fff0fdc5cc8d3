// The platform half of the program: the event loop, the windows and the web views.
#pragma once

#include "config.hpp"
#include "options.hpp"

namespace tarvela::gtk {

// Runs until the last window has closed; the program's exit status.
int run_host(const HostConfig& config, const HostOptions& options);

} // namespace tarvela::gtk
