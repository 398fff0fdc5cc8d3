/*
 * Reads the arguments in order and stops with an error at the first unknown one, so the span must
 * not contain the program's own name.
 */
#include "options.hpp"

#include <string>

namespace tarvela {

Result<HostOptions> parse_options(std::span<const char* const> args) {
    HostOptions options;
    for (const std::string_view arg : args) {
        if (arg == "--automation")
            options.automation = true;
        else
            return Error{"unknown argument: " + std::string(arg) + " (the only option is --automation)"};
    }
    return options;
}

} // namespace tarvela
