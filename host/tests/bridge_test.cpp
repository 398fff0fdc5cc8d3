/*
 * Tests how a page's JSON message becomes a request, how that request is admitted or refused, and
 * how the answer is worded. Parsing is tried alone on raw texts. The gateway tests share a fixture
 * whose command table writes below a temporary folder and records addresses instead of opening
 * them; its send method builds the message and hands over the window label and page address beside
 * it. A refusal is proved by the exact error text together with an untouched disk and an empty
 * record.
 */
#include <gtest/gtest.h>

#include "bridge.hpp"
#include "temp_folder.hpp"

namespace tarvela {
namespace {

using nlohmann::json;

// The name becomes the suffix of the generated test's name, so it must be unique in the table and
// made of letters, digits and underscores.
struct MessageCase {
    const char* name;
    const char* message;
    const char* error; // nullptr: parses
};

class BridgeMessageTest : public testing::TestWithParam<MessageCase> {};

TEST_P(BridgeMessageTest, Parses) {
    const auto request = parse_bridge_message(GetParam().message);
    if (GetParam().error == nullptr) {
        // The streamed error() is evaluated when the expectation fails, so it is not asked of a
        // request that parsed.
        EXPECT_TRUE(request.ok()) << request.error();
    } else {
        // ASSERT leaves the test if the message parsed, so error() below is read from a failed
        // result.
        ASSERT_FALSE(request.ok());
        EXPECT_EQ(request.error(), GetParam().error);
    }
}

// Args may be left out but, when present, must be an object: the string "x" is refused with the
// command's name in the text. A command that is absent and one that is the number 7 give the same
// error. The long run of brackets sits inside a JSON string and must still parse, so nesting has
// to be counted outside strings; its two raw literals join into one message.
INSTANTIATE_TEST_SUITE_P(
    Messages, BridgeMessageTest,
    testing::Values(
        MessageCase{"complete",
                    R"({"command":"save_debt_list","args":{"content":"x"},"href":"tarvela://localhost/"})",
                    nullptr},
        MessageCase{"no_args", R"({"command":"save_debt_list","href":"tarvela://localhost/"})", nullptr},
        MessageCase{"malformed", R"({"command":"save_debt_list",)", "malformed bridge message"},
        MessageCase{"not_an_object", R"(["save_debt_list"])", "malformed bridge message"},
        MessageCase{"empty", "", "malformed bridge message"},
        MessageCase{
            "brackets_in_a_string",
            R"({"command":"save_debt_list","args":{"content":"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[["},)"
            R"("href":"tarvela://localhost/"})",
            nullptr},
        MessageCase{"no_command", R"({"args":{},"href":"tarvela://localhost/"})",
                    "bridge message without a command name"},
        MessageCase{"numeric_command", R"({"command":7,"href":"tarvela://localhost/"})",
                    "bridge message without a command name"},
        MessageCase{"no_href", R"({"command":"save_debt_list","args":{}})",
                    "bridge message without the page address"},
        MessageCase{"args_not_object",
                    R"({"command":"save_debt_list","args":"x","href":"tarvela://localhost/"})",
                    "the arguments of command save_debt_list must be an object"}),
    [](const auto& info) { return std::string(info.param.name); });

// The whole path of a request through the gateway, writing into a temporary Documents folder.
class GatewayTest : public testing::Test {
  protected:
    // Members are initialised in the order written: the command table takes config, and its
    // lambdas reach temp and opened through this, so these three stand above it and are destroyed
    // after it.
    TempFolder temp;
    HostConfig config = [] {
        static const unsigned char page[] = {0};
        return make_host_config({"https://tarvela.test/", {{"index.html", page, 0, "text/html"}}, false})
            .value();
    }();
    std::vector<std::string> opened; // what the platform was asked to open
    // The first folder lookup answers a Documents folder that does not exist yet, the second
    // answers nothing. The opener notes the address and echoes it, so a test can check both the
    // result and what was passed on.
    CommandTable commands = host_commands(config,
                                          {[this] { return std::optional(temp.path() / "Documents"); },
                                           [] { return std::optional<std::filesystem::path>(); }},
                                          [this](const std::string& address) -> Result<std::string> {
                                              opened.push_back(address);
                                              return address;
                                          });

    // An empty href means the message claims the address the page really has; refusal cases pass a
    // different one to make the two disagree. The page address and window label travel outside the
    // JSON, as the host's own knowledge of the sender.
    Result<json> send(const json& args, const std::string& page = "tarvela://localhost/",
                      const std::string& href = "", const std::string& command = "save_debt_list",
                      const std::string& window = "main") {
        const json message{{"command", command}, {"args", args}, {"href", href.empty() ? page : href}};
        return handle_bridge_message(config, commands, {window, page}, message.dump());
    }
    // Nothing in the fixture creates Documents, so even a command that made the folder and then
    // failed would be caught here.
    bool file_written() const { return std::filesystem::exists(temp.path() / "Documents"); }
};

TEST_F(GatewayTest, AnAdmittedCallWritesTheFileAndAnswersItsPath) {
    const auto result = send({{"content", "Mağaza: Tarvela"}});
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result.value(), (temp.path() / "Documents/Tarvela/borc-siyahisi.txt").string());
}

// Sent from a subdomain of the deployed domain. The leading "../" of the name turns into a dash
// that is trimmed away, leaving "cixaris-Əli" inside the Tarvela folder, and ".csv" is added by
// the command.
TEST_F(GatewayTest, SaveCsvWritesUnderTheSafeNameAndAnswersItsPath) {
    const auto result = send({{"name", "../cixaris-Əli"}, {"content", "a;b\r\n"}},
                             "https://shop.tarvela.test/", "", "save_csv");
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result.value(), (temp.path() / "Documents/Tarvela/cixaris-Əli.csv").string());
}

// The query after the number has to arrive unchanged, both in the answer and at the opener.
TEST_F(GatewayTest, OpenExternalHandsAWhatsAppAddressToThePlatform) {
    const std::string address = "https://wa.me/994501234567?text=Salam";
    const auto result = send({{"url", address}}, "tarvela://localhost/", "", "open_external");
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result.value(), address);
    EXPECT_EQ(opened, std::vector<std::string>{address});
}

TEST_F(GatewayTest, OpenExternalRefusesEveryOtherAddressBeforeThePlatformSeesIt) {
    for (const char* url : {"https://evil.test/", "https://wa.me@evil.test/1", "file:///etc/passwd"}) {
        const auto result = send({{"url", url}}, "tarvela://localhost/", "", "open_external");
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), "open_external opens only https://wa.me/ addresses");
    }
    EXPECT_TRUE(opened.empty());
}

// The brackets balance and the command, content and page are all acceptable, so depth is the one
// reason left to refuse. The text is joined by hand rather than through send, so the test itself
// never builds or dumps a json value 100000 levels deep.
TEST_F(GatewayTest, AMessageNestedTooDeepIsRefusedBeforeItsArgumentsAreCopied) {
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    const std::string message = R"({"command":"save_debt_list","args":{"content":"x","extra":)" + deep +
                                R"(},"href":"tarvela://localhost/"})";
    const auto result = handle_bridge_message(config, commands, {"main", "tarvela://localhost/"}, message);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "bridge message nested too deep");
    EXPECT_FALSE(file_written());
}

// page is what the host reports and href what the message claims; an empty href repeats page, as
// in send.
struct RefusalCase {
    const char* name;
    json args;
    const char* page;
    const char* href;
    const char* command;
    const char* window;
    const char* error;
};

// GatewayTest already derives from testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class GatewayRefusalTest : public GatewayTest, public testing::WithParamInterface<RefusalCase> {};

// Both side effects are checked for each command, so a refused save that opened an address would
// fail as well.
TEST_P(GatewayRefusalTest, RefusesAndWritesNothing) {
    const auto& c = GetParam();
    const auto result = send(c.args, c.page, c.href, c.command, c.window);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), c.error);
    EXPECT_FALSE(file_written());
    EXPECT_TRUE(opened.empty());
}

// The braces build the object {"content":"x"}. Objects at namespace scope are initialised in the
// order of the file, so this stands above the table that uses it.
const json content{{"content", "x"}};

// Argument errors are provoked from the own origin and window main, where the command is admitted,
// so the text can come from the arguments alone. The foreign-page cases carry good arguments for
// the opposite reason. An unknown command is "not found" even from an admitted page. In the last
// two cases page and href disagree, each time with one of them acceptable; both are refused, and
// the error quotes page, not href.
INSTANTIATE_TEST_SUITE_P(
    Requests, GatewayRefusalTest,
    testing::Values(
        RefusalCase{"content_missing", json::object(), "tarvela://localhost/", "", "save_debt_list", "main",
                    "invalid args `content` for command `save_debt_list`: command save_debt_list missing "
                    "required key "
                    "content"},
        RefusalCase{
            "content_not_a_string",
            {{"content", 42}},
            "tarvela://localhost/",
            "",
            "save_debt_list",
            "main",
            "invalid args `content` for command `save_debt_list`: invalid type: number, expected a string"},
        RefusalCase{
            "content_null",
            {{"content", nullptr}},
            "tarvela://localhost/",
            "",
            "save_debt_list",
            "main",
            "invalid args `content` for command `save_debt_list`: invalid type: null, expected a string"},
        RefusalCase{"csv_name_missing", content, "tarvela://localhost/", "", "save_csv", "main",
                    "invalid args `name` for command `save_csv`: command save_csv missing required key name"},
        RefusalCase{"csv_content_not_a_string",
                    {{"name", "a"}, {"content", json::array()}},
                    "tarvela://localhost/",
                    "",
                    "save_csv",
                    "main",
                    "invalid args `content` for command `save_csv`: invalid type: array, expected a string"},
        RefusalCase{"xlsx_not_a_workbook",
                    {{"name", "a"}, {"content", "PGh0bWw+"}},
                    "tarvela://localhost/",
                    "",
                    "save_xlsx",
                    "main",
                    "the workbook is not an .xlsx file"},
        RefusalCase{"xlsx_from_foreign_domain",
                    {{"name", "a"}, {"content", "UEsDBA=="}},
                    "https://evil.test/",
                    "",
                    "save_xlsx",
                    "main",
                    "command save_xlsx not allowed on window main, URL https://evil.test/"},
        RefusalCase{"csv_from_foreign_domain",
                    {{"name", "a"}, {"content", "x"}},
                    "https://evil.test/",
                    "",
                    "save_csv",
                    "main",
                    "command save_csv not allowed on window main, URL https://evil.test/"},
        RefusalCase{
            "url_missing", json::object(), "tarvela://localhost/", "", "open_external", "main",
            "invalid args `url` for command `open_external`: command open_external missing required key "
            "url"},
        RefusalCase{"open_from_foreign_domain",
                    {{"url", "https://wa.me/994501234567"}},
                    "https://evil.test/",
                    "",
                    "open_external",
                    "main",
                    "command open_external not allowed on window main, URL https://evil.test/"},
        RefusalCase{"open_from_other_window",
                    {{"url", "https://wa.me/994501234567"}},
                    "tarvela://localhost/",
                    "",
                    "open_external",
                    "settings",
                    "command open_external not allowed on window settings, URL tarvela://localhost/"},
        RefusalCase{"unknown_command", content, "tarvela://localhost/", "", "delete_everything", "main",
                    "command delete_everything not found"},
        RefusalCase{"plain_http", content, "http://tarvela.test/", "", "save_debt_list", "main",
                    "command save_debt_list not allowed on window main, URL http://tarvela.test/"},
        RefusalCase{"foreign_domain", content, "https://evil.test/", "", "save_debt_list", "main",
                    "command save_debt_list not allowed on window main, URL https://evil.test/"},
        RefusalCase{"other_window", content, "tarvela://localhost/", "", "save_debt_list", "settings",
                    "command save_debt_list not allowed on window settings, URL tarvela://localhost/"},
        // The page's origin comes from the web view: a message claiming the own origin from a foreign
        // page is refused, and so is one whose page has navigated elsewhere since it was sent.
        RefusalCase{"message_claims_own_origin", content, "https://evil.test/", "tarvela://localhost/",
                    "save_debt_list", "main",
                    "command save_debt_list not allowed on window main, URL https://evil.test/"},
        RefusalCase{"page_navigated_meanwhile", content, "tarvela://localhost/", "https://evil.test/",
                    "save_debt_list", "main",
                    "command save_debt_list not allowed on window main, URL tarvela://localhost/"}),
    [](const auto& info) { return std::string(info.param.name); });

// The library's default json object keeps its keys sorted, which fixes the expected texts: "ok"
// before "value", but "error" before "ok".
TEST(ReplyTextTest, WrapsResultsAndErrors) {
    EXPECT_EQ(reply_text(json("/home/a/Documents/Tarvela/borc-siyahisi.txt")),
              R"({"ok":true,"value":"/home/a/Documents/Tarvela/borc-siyahisi.txt"})");
    EXPECT_EQ(reply_text(Error{"unknown path"}), R"({"error":"unknown path","ok":false})");
}

} // namespace
} // namespace tarvela
