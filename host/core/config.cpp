/*
 * Turns the build settings into the host's configuration, or into the reason why they do not fit.
 * The start address is checked first, and the domain taken from it decides the grants, so the same
 * value drives both. The window label "main" ties the window to its grants.
 */
#include "config.hpp"

#include "csv_file.hpp"
#include "external_link.hpp"
#include "print_page.hpp"

namespace tarvela {

std::string Version::text() const {
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

namespace {

// The domain whose https pages may call commands, or empty for a start address at the own origin.
Result<std::string> deployed_domain(std::string_view start_address) {
    // Three outcomes: the own origin without a port gives an empty domain, an https address on
    // port 443 or with no port gives its host, and the rest is an error. An empty string is
    // therefore a success, not a failure.
    const auto url = parse_url(start_address);
    if (!url)
        return Error{"the start address is not a URL: " + std::string(start_address)};
    if (url->scheme == own_scheme && url->host == own_host && !url->port)
        return std::string();
    if (url->scheme != "https" || url->host.empty())
        return Error{"the start address must be https or the own origin: " + std::string(start_address)};
    if (url->port && *url->port != 443)
        return Error{"the start address must use the default https port: " + std::string(start_address)};
    return url->host;
}

// Every command is granted to the main window, for the own origin and the deployed domain.
std::vector<CommandGrant> grants_for(const std::string& domain) {
    std::vector<CommandGrant> grants;
    for (const std::string_view command : {save_debt_list_command, save_csv_command, save_xlsx_command,
                                           open_external_command, print_page_command}) {
        grants.push_back({std::string(command), "main", OriginPattern::own()});
        if (!domain.empty()) {
            grants.push_back({std::string(command), "main", OriginPattern::https(domain, false)});
            grants.push_back({std::string(command), "main", OriginPattern::https(domain, true)});
        }
    }
    return grants;
}

WindowSpec main_window(std::string_view start_address, bool developer_tools) {
    WindowSpec window;
    // The label must stay the same as the window name in grants_for, since a command is judged by
    // the label of the window that asks.
    window.label = "main";
    window.title = "Tarvela";
    window.start_address = std::string(start_address);
    window.width = 420;
    window.height = 820;
    window.min_width = 380;
    window.min_height = 600;
    window.background = {15, 15, 15, 255};
    window.developer_tools = developer_tools;
    return window;
}

} // namespace

Result<HostConfig> make_host_config(BuildSettings settings) {
    auto domain = deployed_domain(settings.start_address);
    if (!domain)
        return Error{domain.error()};
    // This lookup must come before settings.pages is moved into the configuration below. It also
    // stops a build whose page table cannot answer "/".
    if (!find_page(settings.pages, "/"))
        return Error{"the packaged page table has no index.html"};

    const Version version{1, 0, 0};
    HostConfig config;
    config.product_name = "Tarvela";
    config.version = version;
    config.identifier = "com.tarvela.app";
    config.product = {"Tarvela", version, "Tarvela", "tarvela", {}};
    config.windows = {main_window(settings.start_address, settings.developer_tools)};
    config.grants = grants_for(domain.value());
    config.pages = std::move(settings.pages);
    config.deployed_domain = domain.value();
    return config;
}

} // namespace tarvela
