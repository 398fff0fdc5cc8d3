/*
 * Provides the network override hook as a no-op.
 */
#include "web_context.hpp"

namespace tarvela::gtk {

void apply_network_overrides(WebKitWebsiteDataManager*) {}

} // namespace tarvela::gtk
