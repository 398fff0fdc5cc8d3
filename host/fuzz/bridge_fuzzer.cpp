// libFuzzer target: any text a page can post to the bridge must give a request or a clean refusal,
// and every answer must be a JSON text the isolated world can read. The command table checks the
// content argument as save_debt_list does, without writing a file for every input.

#include "bridge.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace tarvela;

namespace {

const HostConfig& config() {
    static const HostConfig made = [] {
        static const unsigned char page[] = {0};
        auto result =
            make_host_config({"https://tarvela.test/", {{"index.html", page, 0, "text/html"}}, false});
        if (!result)
            std::abort();
        return result.value();
    }();
    return made;
}

CommandTable checking_commands() {
    CommandTable table;
    table.emplace(save_debt_list_command, [](const nlohmann::json& args) -> Result<nlohmann::json> {
        auto content = content_argument(args);
        if (!content)
            return Error{content.error()};
        return nlohmann::json(utf8_lossy(content.value()).size());
    });
    return table;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const CommandTable commands = checking_commands();
    static const Caller callers[] = {{"main", "https://tarvela.test/app"},
                                     {"main", "https://evil.test/"},
                                     {"other", "https://tarvela.test/"},
                                     {"main", "http://tarvela.test/"}};
    if (size == 0)
        return 0;
    const Caller& caller = callers[data[0] % 4];
    std::string_view message(reinterpret_cast<const char*>(data) + 1, size - 1);

    auto parsed = parse_bridge_message(message);
    if (parsed && !parsed.value().args.is_object())
        std::abort();
    std::string reply = reply_text(handle_bridge_message(config(), commands, caller, message));
    auto read_back = nlohmann::json::parse(reply, nullptr, false);
    if (!read_back.is_object() || !read_back.contains("ok"))
        std::abort();
    return 0;
}
