// The program's command line. Normal use passes nothing; `--automation` lets WebKitWebDriver drive
// the window in end-to-end tests.
#pragma once

#include <span>
#include <string_view>

#include "result.hpp"

namespace tarvela {

struct HostOptions {
    bool automation = false;
};

Result<HostOptions> parse_options(std::span<const char* const> args);

} // namespace tarvela
