/*
 * Translates between text frames and Message values, and builds the messages the server sends.
 * Input is checked before a Message is handed back: nesting depth first, then the array's shape,
 * then the type of each element. The builders fill a Message by position, in the order join_ref,
 * ref, topic, event, payload, and encode() turns it into the array that is sent. Binding::id()
 * derives a subscription's id from its fields alone, so no table of ids is kept here.
 */
#include "realtime_protocol.hpp"

#include "json_depth.hpp"

#include <cstdint>

namespace tarvela::realtime {

namespace {

// A ref is a string or null; anything else makes the frame malformed.
bool read_ref(const nlohmann::json& value, std::optional<std::string>& out) {
    // Null leaves `out` as it was, so the caller must pass an empty optional, as parse_message()
    // does with a fresh Message.
    if (value.is_null())
        return true;
    if (!value.is_string())
        return false;
    out = value.get<std::string>();
    return true;
}

nlohmann::json ref_json(const std::optional<std::string>& ref) {
    return ref ? nlohmann::json(*ref) : nlohmann::json(nullptr);
}

} // namespace

std::optional<Message> parse_message(std::string_view text) {
    // A client sends a few levels at most; deeper nesting is refused before it is built.
    if (json_nested_deeper_than(text, 8))
        return std::nullopt;
    // With exceptions off, text that is not JSON gives a discarded value. That is no array, so the
    // next check refuses it like any other wrong shape.
    auto parsed = nlohmann::json::parse(text, nullptr, false);
    if (!parsed.is_array() || parsed.size() != 5)
        return std::nullopt;
    Message message;
    if (!read_ref(parsed[0], message.join_ref) || !read_ref(parsed[1], message.ref))
        return std::nullopt;
    if (!parsed[2].is_string() || !parsed[3].is_string() || !parsed[4].is_object())
        return std::nullopt;
    message.topic = parsed[2].get<std::string>();
    message.event = parsed[3].get<std::string>();
    message.payload = std::move(parsed[4]);
    return message;
}

std::string encode(const Message& message) {
    nlohmann::json frame = nlohmann::json::array(
        {ref_json(message.join_ref), ref_json(message.ref), message.topic, message.event, message.payload});
    // Text a client sent back (a topic, a filter) may hold any bytes; it goes out replaced, never
    // as invalid UTF-8 the client's decoder would refuse.
    return frame.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<std::string> channel_name(const std::string& topic) {
    constexpr std::string_view prefix = "realtime:";
    // "realtime:shop" gives "shop"; the bare prefix "realtime:" has no name after it and gives
    // nothing.
    if (!topic.starts_with(prefix) || topic.size() == prefix.size())
        return std::nullopt;
    return topic.substr(prefix.size());
}

Message ok_reply(const Message& push, nlohmann::json response) {
    return {push.join_ref,
            push.ref,
            push.topic,
            "phx_reply",
            {{"status", "ok"}, {"response", std::move(response)}}};
}

Message error_reply(const Message& push, const std::string& reason) {
    return {push.join_ref,
            push.ref,
            push.topic,
            "phx_reply",
            {{"status", "error"}, {"response", {{"reason", reason}}}}};
}

Message system_message(const std::string& join_ref, const std::string& topic, const std::string& extension,
                       const std::string& status, const std::string& text) {
    // The ref stays empty, and goes out as null, because this message answers no push of the
    // client.
    return {join_ref,
            std::nullopt,
            topic,
            "system",
            {{"extension", extension},
             {"status", status},
             {"message", text},
             {"channel", channel_name(topic).value_or("")}}};
}

Message close_message(const std::string& join_ref, const std::string& topic) {
    return {join_ref, join_ref, topic, "phx_close", nlohmann::json::object()};
}

long long Binding::id() const {
    // FNV-1a over the four fields, kept within 27 bits as the hosted service's ids are.
    std::uint32_t hash = 2166136261u;
    for (const std::string* field : {&event, &schema, &table, &filter}) {
        for (unsigned char c : *field) {
            hash ^= c;
            hash *= 16777619u;
        }
        // Without the separator, "ab" then "c" and "a" then "bc" would feed the same bytes to the
        // hash and get the same id.
        hash ^= 0xff; // a separator no field can contain
        hash *= 16777619u;
    }
    // The mask leaves ids from 0 to 134217727. Two different bindings can still land on one id.
    return static_cast<long long>(hash & ((1u << 27) - 1));
}

nlohmann::json Binding::to_json() const {
    return {{"id", id()}, {"event", event}, {"schema", schema}, {"table", table}, {"filter", filter}};
}

Message head_change(const std::string& topic, const std::vector<long long>& ids, const std::string& owner_id,
                    long long head, const std::string& commit_timestamp) {
    // The change is always reported as an UPDATE, and old_record holds only the owner, since the
    // former head is not passed in.
    nlohmann::json data = {
        {"schema", "public"},
        {"table", "shop_heads"},
        {"commit_timestamp", commit_timestamp},
        {"type", "UPDATE"},
        {"columns", {{{"name", "owner_id"}, {"type", "uuid"}}, {{"name", "head"}, {"type", "int8"}}}},
        {"record", {{"owner_id", owner_id}, {"head", head}}},
        {"old_record", {{"owner_id", owner_id}}},
        {"errors", nullptr},
    };
    return {std::nullopt, std::nullopt, topic, "postgres_changes", {{"ids", ids}, {"data", std::move(data)}}};
}

} // namespace tarvela::realtime
