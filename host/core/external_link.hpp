// The open_external command: opens a WhatsApp chat address in the user's browser. Only
// https://wa.me/ addresses with a phone number and, optionally, an encoded message are opened;
// the page can reach nothing else on the system through it.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "result.hpp"

namespace tarvela {

inline constexpr std::string_view open_external_command = "open_external";

// The address unchanged when it is "https://wa.me/<digits>" with at most the query "?text=<encoded>",
// else the refusal naming it.
Result<std::string> checked_external_address(std::string_view address);

// The platform's way to open an address in the default browser; answers the address or the failure.
using ExternalOpener = std::function<Result<std::string>(const std::string& address)>;

} // namespace tarvela
