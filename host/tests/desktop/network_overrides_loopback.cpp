// Desktop tests only: the "remote" site lives on loopback. All traffic goes through the proxy named
// by TARVELA_TEST_PROXY, whose HTTPS server has a throwaway certificate, so TLS errors are ignored.
#include <cstdlib>

#include "web_context.hpp"

namespace tarvela::gtk {

void apply_network_overrides(WebKitWebsiteDataManager* manager) {
    const char* proxy = std::getenv("TARVELA_TEST_PROXY");
    if (proxy == nullptr)
        return;
    Handle<WebKitNetworkProxySettings, webkit_network_proxy_settings_free> settings(
        webkit_network_proxy_settings_new(proxy, nullptr));
    webkit_website_data_manager_set_network_proxy_settings(manager, WEBKIT_NETWORK_PROXY_MODE_CUSTOM,
                                                           settings.get());
    webkit_website_data_manager_set_tls_errors_policy(manager, WEBKIT_TLS_ERRORS_POLICY_IGNORE);
}

} // namespace tarvela::gtk
