/*
 * Connects page scripts to the host's commands through WebKit. make_bridge injects one script into
 * the page's own world and one into a separate named world, and registers the message handler in
 * the named world alone, so page code cannot post to it directly. A message reaches on_message,
 * which builds a Caller from the window label and the current address, passes the text to
 * handle_bridge_message and sends the result back as a string.
 */
#include "command_bridge.hpp"

#include "embedded.hpp"

namespace tarvela::gtk {
namespace {

constexpr const char* host_world = "tarvela-host";
constexpr const char* handler_name = "tarvela";

void add_script(WebKitUserContentManager* manager, const Blob& source, const char* world) {
    // A blob is a pointer with a length, while WebKit expects a terminated string, hence the copy.
    const std::string text(source.text());
    Handle<WebKitUserScript, webkit_user_script_unref> script(
        world == nullptr
            ? webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr)
            : webkit_user_script_new_for_world(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, nullptr,
                                               nullptr));
    webkit_user_content_manager_add_script(manager, script.get());
}

// Runs the command on the main thread, in this turn of the loop, and replies before returning.
gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                    gpointer data) {
    const auto& target = *static_cast<const BridgeTarget*>(data);
    std::string text;
    // A message of another type leaves the text empty but takes the same path, so it is answered
    // too.
    if (jsc_value_is_string(message))
        text = GCharPtr(jsc_value_to_string(message)).get();
    // The address comes from the web view and not from the message, so a page cannot name itself.
    // Without a view or an address it is empty, which parse_url rejects.
    const char* page = target.view != nullptr ? webkit_web_view_get_uri(target.view) : nullptr;
    const Caller caller{target.window_label, page != nullptr ? page : ""};
    const auto result = handle_bridge_message(*target.config, *target.commands, caller, text);
    GObjectPtr<JSCValue> answer(
        jsc_value_new_string(jsc_value_get_context(message), reply_text(result).c_str()));
    webkit_script_message_reply_return_value(reply, answer.get());
    return TRUE;
}

} // namespace

GObjectPtr<WebKitUserContentManager> make_bridge(BridgeTarget* target) {
    GObjectPtr<WebKitUserContentManager> manager(webkit_user_content_manager_new());
    add_script(manager.get(), embedded::bridge_isolated_js, host_world);
    add_script(manager.get(), embedded::bridge_page_js, nullptr);
    webkit_user_content_manager_register_script_message_handler_with_reply(manager.get(), handler_name,
                                                                           host_world);
    const std::string signal = std::string("script-message-with-reply-received::") + handler_name;
    // The signal keeps the bare target pointer, so the target and the config and commands it
    // points to must stay alive as long as messages can arrive.
    g_signal_connect(manager.get(), signal.c_str(), G_CALLBACK(on_message), target);
    return manager;
}

} // namespace tarvela::gtk
