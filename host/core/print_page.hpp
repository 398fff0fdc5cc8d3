// The print_page command: shows the system print dialog for what the page prints (its print style
// sheet), over the window. The page's own window.print() opens no dialog inside the desktop
// window, so printing goes through the host.
#pragma once

#include <functional>
#include <string_view>

#include "result.hpp"

namespace tarvela {

inline constexpr std::string_view print_page_command = "print_page";

// The platform's way to ask for the print dialog; it answers at once, and the dialog follows.
using PagePrinter = std::function<Result<bool>()>;

} // namespace tarvela
