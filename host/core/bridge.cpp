/*
 * A page's message passes through a fixed row of checks here before a command runs: nesting depth,
 * JSON shape, known command, matching origin, and the grants. The first check that fails ends the
 * row with an Error, which travels back in the same Result as a command's value. reply_text then
 * turns either outcome into one JSON reply. The handlers in host_commands check their own
 * arguments and leave the work to the file and link functions.
 */
#include "bridge.hpp"

namespace tarvela {

using nlohmann::json;

namespace {

// A page's message is checked for nesting before it is parsed: copying a parsed value recurses
// once per level, so a message of a hundred thousand brackets would end the host.
constexpr int max_message_depth = 32;

// Scans the raw text once without recursion. 32 open brackets pass and the 33rd stops the scan.
// Brackets inside strings do not count, so {"command":"[["} has depth 1. Broken JSON is not
// reported here; json::parse finds it afterwards.
bool nested_too_deep(std::string_view text) {
    int depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            // The character after a backslash is skipped, so an escaped quote does not end the
            // string. Otherwise the brackets after it would be counted as nesting.
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > max_message_depth)
                return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

} // namespace

Result<BridgeRequest> parse_bridge_message(std::string_view text) {
    if (nested_too_deep(text))
        return Error{"bridge message nested too deep"};
    // With exceptions switched off, broken text comes back as a discarded value, which the next
    // check turns into an Error.
    const json message = json::parse(text, nullptr, false);
    if (message.is_discarded() || !message.is_object())
        return Error{"malformed bridge message"};
    const auto command = message.find("command");
    if (command == message.end() || !command->is_string())
        return Error{"bridge message without a command name"};
    const auto href = message.find("href");
    if (href == message.end() || !href->is_string())
        return Error{"bridge message without the page address"};
    // Missing or null arguments become an empty object, so handlers can look up keys without
    // checking the type first. Any other type is refused.
    json args = json::object();
    if (const auto found = message.find("args"); found != message.end() && !found->is_null()) {
        if (!found->is_object())
            return Error{"the arguments of command " + command->get<std::string>() + " must be an object"};
        args = *found;
    }
    return BridgeRequest{command->get<std::string>(), std::move(args), href->get<std::string>()};
}

namespace {

// Two addresses that cannot be parsed do not count as equal: both must parse before their origins
// are compared.
bool same_origin(std::string_view a, std::string_view b) {
    const auto x = parse_url(a);
    const auto y = parse_url(b);
    return x && y && origin_of(*x) == origin_of(*y);
}

} // namespace

Result<json> handle_bridge_message(const HostConfig& config, const CommandTable& commands,
                                   const Caller& caller, std::string_view message) {
    auto request = parse_bridge_message(message);
    if (!request)
        return Error{request.error()};
    const BridgeRequest& r = request.value();
    // The command is looked up before the grants, so an unknown name is answered with "not found"
    // whichever page asks.
    const auto command = commands.find(r.command);
    if (command == commands.end())
        return Error{"command " + r.command + " not found"};
    // The message's own address is only compared with the web view's. The grants are judged by
    // caller.page_url, so a page gains nothing by naming another address. Both tests must pass
    // before the handler runs.
    if (!same_origin(r.href, caller.page_url) ||
        !is_admitted(config.grants, r.command, caller.window, caller.page_url))
        return Error{"command " + r.command + " not allowed on window " + caller.window + ", URL " +
                     caller.page_url};
    return command->second(r.args);
}

// dump() throws on text that is not valid UTF-8, so values and errors must be valid before they
// get here. The save commands pass their paths through utf8_lossy for this.
std::string reply_text(const Result<json>& result) {
    if (result)
        return json{{"ok", true}, {"value", result.value()}}.dump();
    return json{{"ok", false}, {"error", result.error()}}.dump();
}

// A missing key and a wrong type give different endings after the same prefix. For a number as
// content the text ends in "invalid type: number, expected a string".
Result<std::string> string_argument(const json& args, std::string_view key, std::string_view command) {
    const std::string prefix =
        "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: ";
    const auto value = args.find(key);
    if (value == args.end())
        return Error{prefix + "command " + std::string(command) + " missing required key " +
                     std::string(key)};
    if (!value->is_string())
        return Error{prefix + "invalid type: " + value->type_name() + ", expected a string"};
    return value->get<std::string>();
}

Result<std::string> content_argument(const json& args) {
    return string_argument(args, "content", save_debt_list_command);
}

namespace {

Result<json> as_json(const Result<std::string>& result) {
    if (!result)
        return Error{result.error()};
    return json(result.value());
}

} // namespace

// The handlers hold copies of the identifier and the folder lookups, so the table does not depend
// on config staying alive. An entry here is not enough for a page to call it: the command also
// needs a grant in the configuration.
CommandTable host_commands(const HostConfig& config, KnownFolders folders, ExternalOpener open) {
    CommandTable table;
    table.emplace(save_debt_list_command, [identifier = config.identifier, folders](const json& args) {
        auto content = content_argument(args);
        if (!content)
            return Result<json>(Error{content.error()});
        return as_json(save_debt_list(folders, identifier, content.value()));
    });
    table.emplace(save_csv_command, [identifier = config.identifier, folders](const json& args) {
        auto name = string_argument(args, "name", save_csv_command);
        auto content = string_argument(args, "content", save_csv_command);
        // Both arguments are read first; if both are wrong, the name's error is the one reported.
        if (!name || !content)
            return Result<json>(Error{!name ? name.error() : content.error()});
        return as_json(save_csv(folders, identifier, name.value(), content.value()));
    });
    table.emplace(save_xlsx_command, [identifier = config.identifier, folders](const json& args) {
        auto name = string_argument(args, "name", save_xlsx_command);
        auto content = string_argument(args, "content", save_xlsx_command);
        if (!name || !content)
            return Result<json>(Error{!name ? name.error() : content.error()});
        return as_json(save_xlsx(folders, identifier, name.value(), content.value()));
    });
    table.emplace(open_external_command, [open = std::move(open)](const json& args) {
        auto url = string_argument(args, "url", open_external_command);
        if (!url)
            return Result<json>(Error{url.error()});
        // The opener receives the checked address, not the text the page sent.
        auto address = checked_external_address(url.value());
        if (!address)
            return Result<json>(Error{address.error()});
        return as_json(open(address.value()));
    });
    return table;
}

} // namespace tarvela
