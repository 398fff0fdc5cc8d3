#pragma once

#include <string_view>

namespace tarvela {

// Request bodies are checked for nesting before they are parsed: copying or printing a parsed
// value recurses once per level, so a body of a hundred thousand brackets would end the process.
// No body the clients send comes near this depth.
constexpr int kMaxJsonDepth = 32;

// Whether the arrays and objects of a JSON text nest deeper than `limit`. Counts brackets outside
// strings without building anything; a malformed text is left for the parser to refuse.
bool json_nested_deeper_than(std::string_view text, int limit = kMaxJsonDepth);

} // namespace tarvela
