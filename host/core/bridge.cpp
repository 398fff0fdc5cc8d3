#include "bridge.hpp"

namespace tarvela {

using nlohmann::json;

namespace {

// A page's message is checked for nesting before it is parsed: copying a parsed value recurses
// once per level, so a message of a hundred thousand brackets would end the host.
constexpr int max_message_depth = 32;

bool nested_too_deep(std::string_view text) {
    int depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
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
    const json message = json::parse(text, nullptr, false);
    if (message.is_discarded() || !message.is_object())
        return Error{"malformed bridge message"};
    const auto command = message.find("command");
    if (command == message.end() || !command->is_string())
        return Error{"bridge message without a command name"};
    const auto href = message.find("href");
    if (href == message.end() || !href->is_string())
        return Error{"bridge message without the page address"};
    json args = json::object();
    if (const auto found = message.find("args"); found != message.end() && !found->is_null()) {
        if (!found->is_object())
            return Error{"the arguments of command " + command->get<std::string>() + " must be an object"};
        args = *found;
    }
    return BridgeRequest{command->get<std::string>(), std::move(args), href->get<std::string>()};
}

namespace {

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
    const auto command = commands.find(r.command);
    if (command == commands.end())
        return Error{"command " + r.command + " not found"};
    if (!same_origin(r.href, caller.page_url) ||
        !is_admitted(config.grants, r.command, caller.window, caller.page_url))
        return Error{"command " + r.command + " not allowed on window " + caller.window + ", URL " +
                     caller.page_url};
    return command->second(r.args);
}

std::string reply_text(const Result<json>& result) {
    if (result)
        return json{{"ok", true}, {"value", result.value()}}.dump();
    return json{{"ok", false}, {"error", result.error()}}.dump();
}

Result<std::string> content_argument(const json& args) {
    constexpr std::string_view prefix = "invalid args `content` for command `save_debt_list`: ";
    const auto content = args.find("content");
    if (content == args.end())
        return Error{std::string(prefix) + "command save_debt_list missing required key content"};
    if (!content->is_string())
        return Error{std::string(prefix) + "invalid type: " + content->type_name() + ", expected a string"};
    return content->get<std::string>();
}

CommandTable host_commands(const HostConfig& config, KnownFolders folders) {
    CommandTable table;
    table.emplace(
        save_debt_list_command,
        [identifier = config.identifier, folders = std::move(folders)](const json& args) -> Result<json> {
            auto content = content_argument(args);
            if (!content)
                return Error{content.error()};
            auto path = save_debt_list(folders, identifier, content.value());
            if (!path)
                return Error{path.error()};
            return json(path.value());
        });
    return table;
}

} // namespace tarvela
