#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace tarvela::realtime {

// The frames of the realtime channel protocol as the official client speaks it (version 2.0.0):
// each text frame is one JSON array [join_ref, ref, topic, event, payload].

struct Message {
    std::optional<std::string> join_ref;
    std::optional<std::string> ref;
    std::string topic;
    std::string event;
    nlohmann::json payload = nlohmann::json::object();
};

// The message of a text frame, or nothing when the text is not such an array: refs that are
// strings or null, a topic and an event that are strings, a payload that is an object.
std::optional<Message> parse_message(std::string_view text);

std::string encode(const Message& message);

// The topic of `channel('<name>')` is "realtime:<name>"; the name, or nothing for another topic.
std::optional<std::string> channel_name(const std::string& topic);

inline constexpr const char* kSocketTopic = "phoenix";

// Replies to a push of the client: same refs and topic, event "phx_reply".
Message ok_reply(const Message& push, nlohmann::json response = nlohmann::json::object());
Message error_reply(const Message& push, const std::string& reason);

// What the server says of its own on a joined channel: a "system" message, and "phx_close"
// once it has ended the channel.
Message system_message(const std::string& join_ref, const std::string& topic, const std::string& extension,
                       const std::string& status, const std::string& text);
Message close_message(const std::string& join_ref, const std::string& topic);

// One subscription of a join, as the client sent it; the server's reply adds its id.
struct Binding {
    std::string event;
    std::string schema;
    std::string table;
    std::string filter;

    // The same binding always gets the same id; the client routes changes by it.
    long long id() const;
    nlohmann::json to_json() const;
};

// The change message for an update of one owner's head, carrying the new record.
Message head_change(const std::string& topic, const std::vector<long long>& ids, const std::string& owner_id,
                    long long head, const std::string& commit_timestamp);

} // namespace tarvela::realtime
