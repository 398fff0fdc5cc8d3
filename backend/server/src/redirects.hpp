#pragma once

#include <string>
#include <vector>

namespace tarvela {

// Return addresses the development provider sign-in may send tokens to. A pattern is an address
// whose port may be "*" (any port) and whose path may end in "/**" (any path below it); scheme,
// host and port must match exactly otherwise. Query and fragment of the address are ignored.
bool redirect_allowed(const std::string& address, const std::vector<std::string>& patterns);

} // namespace tarvela
