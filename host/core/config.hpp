// The host's fixed configuration. Every value is decided when the program is built; nothing is read
// at run time. The start address is the one build setting that also names the deployed domain, so
// the remote grants and the start address can never disagree.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "grants.hpp"
#include "pages.hpp"
#include "result.hpp"

namespace tarvela {

inline constexpr std::string_view save_debt_list_command = "save_debt_list";

struct Version {
    int major = 0;
    int minor = 0;
    int patch = 0;
    std::string text() const;
};

struct ProductInfo {
    std::string name;
    Version version;
    std::string description;
    std::string package_name;
    std::vector<std::string> authors;
};

struct Rgba {
    std::uint8_t r, g, b, a;
};

struct WindowSpec {
    std::string label;
    bool create_at_start = true;
    std::string title;
    std::string start_address;
    int width = 0; // inner size in logical pixels
    int height = 0;
    int min_width = 0;
    int min_height = 0;
    bool resizable = true;
    Rgba background{};
    bool developer_tools = false;
};

struct HostConfig {
    std::string product_name;
    Version version;
    std::string identifier; // names the per-user fallback folder of the debt-list file
    ProductInfo product;
    std::vector<WindowSpec> windows;
    std::vector<CommandGrant> grants;
    PageTable pages;
    std::string deployed_domain; // empty when the start address is the own origin
};

struct BuildSettings {
    std::string_view start_address; // the own origin or an https address on the deployed domain
    PageTable pages;
    bool developer_tools = false;
};

// The configuration, or why these build settings cannot make one.
Result<HostConfig> make_host_config(BuildSettings settings);

} // namespace tarvela
