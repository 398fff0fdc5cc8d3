// The command gateway: what a bridge message asks for, whether the asking page may, and the answer.
//
// The isolated script world sends {"command": text, "args": object, "href": the page's address as it
// sees it}. The page's origin that the grants judge comes from the web view, never from the message;
// the message's address only has to agree with it, which catches a page that navigated away while
// the message was on its way.
#pragma once

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "config.hpp"
#include "csv_file.hpp"
#include "debt_list_file.hpp"
#include "external_link.hpp"
#include "result.hpp"

namespace tarvela {

struct BridgeRequest {
    std::string command;
    nlohmann::json args; // always an object
    std::string href;
};

Result<BridgeRequest> parse_bridge_message(std::string_view text);

using Command = std::function<Result<nlohmann::json>(const nlohmann::json& args)>;
using CommandTable = std::map<std::string, Command, std::less<>>;

// Who is asking, as the platform layer knows it.
struct Caller {
    std::string window;   // the label of the window whose web view received the message
    std::string page_url; // the address the web view shows
};

// Parses, checks the grants and runs the command; the result or the refusal.
Result<nlohmann::json> handle_bridge_message(const HostConfig& config, const CommandTable& commands,
                                             const Caller& caller, std::string_view message);

// The reply the isolated world hands on to the page: {"ok":true,"value":…} or {"ok":false,"error":"…"}.
std::string reply_text(const Result<nlohmann::json>& result);

// The host's commands: the files write through the given folder lookups, addresses open through `open`.
CommandTable host_commands(const HostConfig& config, KnownFolders folders, ExternalOpener open);

// A text argument of a command, or the refusal naming the argument and the command.
Result<std::string> string_argument(const nlohmann::json& args, std::string_view key,
                                    std::string_view command);

// The `content` argument of save_debt_list, or the refusal naming the argument and the command.
Result<std::string> content_argument(const nlohmann::json& args);

} // namespace tarvela
