// Tarvela, the desktop host: one window showing the page, and the page's one native command.
#include <iostream>
#include <optional>

#include "config.hpp"
#include "embedded.hpp"
#include "host.hpp"
#include "options.hpp"
#include "startup_thread.hpp"
#include "startup_trace.hpp"

// Build settings, from CMake: the start address (whose domain the remote grants name) and whether the
// web view offers developer tools.
#ifndef TARVELA_START_ADDRESS
#error "TARVELA_START_ADDRESS must be set by the build"
#endif
#ifndef TARVELA_DEVELOPER_TOOLS
#define TARVELA_DEVELOPER_TOOLS 0
#endif
#ifndef TARVELA_STARTUP_TRACE
#define TARVELA_STARTUP_TRACE 0
#endif

namespace {

tarvela::BuildSettings build_settings() {
    const tarvela::Blob& page = tarvela::embedded::index_html;
    return {TARVELA_START_ADDRESS,
            {{"index.html", page.bytes(), page.original_size, "text/html"}},
            TARVELA_DEVELOPER_TOOLS != 0};
}

} // namespace

int main(int argc, char** argv) {
    if (TARVELA_STARTUP_TRACE != 0) {
        tarvela::gtk::enable_startup_trace();
        tarvela::gtk::mark_startup("main");
    }
    const auto options = tarvela::parse_options({argv + 1, static_cast<std::size_t>(argc - 1)});
    if (!options) {
        std::cerr << "tarvela: " << options.error() << '\n';
        return 2;
    }
    std::optional<tarvela::Result<tarvela::HostConfig>> config;
    const bool started = tarvela::run_on_own_thread(
        tarvela::startup_stack_bytes, [&] { config.emplace(tarvela::make_host_config(build_settings())); });
    if (!started) {
        std::cerr << "unable to create thread with 8MiB stack\n";
        return 101;
    }
    if (!*config) {
        std::cerr << config->error() << '\n';
        return 101;
    }
    return tarvela::gtk::run_host(config->value(), options.value());
}
