/*
 * Applies one socket's protocol rules: client text, binary frames, clock ticks and moved heads
 * come in, and the frames to send, or a close, are appended to the caller's Output. A text frame
 * passes the rate limit and the parser, then goes to the socket topic, to a join, or to the
 * channel already joined under its topic. The channel map is the shared state: joins fill it,
 * while leaves, expired or refused tokens and the final close empty it. Once closed, the session
 * ignores further input.
 */
#include "realtime_session.hpp"

#include <algorithm>
#include <cmath>

namespace tarvela::realtime {

namespace {

const char* kUnmatched = "unmatched topic";

} // namespace

Session::Session(const Keys& keys, const RealtimeLimits& limits, Clock::time_point now)
    : keys_(keys), limits_(limits), last_heartbeat_(now), last_frame_(now), allowance_(limits.frame_burst) {}

void Session::on_text(std::string_view text, Clock::time_point now, std::int64_t unix_now, Output& out) {
    if (closed_)
        return;
    // The rate is charged before parsing, so malformed and unmatched frames use up allowance too.
    if (!within_rate(now))
        return close(kClosePolicy, "too many messages per second", out);
    auto push = parse_message(text);
    if (!push)
        return close(kCloseInvalid, "malformed message", out);

    if (push->topic == kSocketTopic) {
        if (push->event != "heartbeat")
            return out.frames.push_back(encode(error_reply(*push, kUnmatched)));
        // Only this event moves the deadline that on_tick checks; other traffic does not keep the
        // socket open.
        last_heartbeat_ = now;
        return out.frames.push_back(encode(ok_reply(*push)));
    }
    if (push->event == "phx_join")
        return join(*push, unix_now, out);

    // A push without a join_ref is matched by topic alone. One carrying the join_ref of an earlier
    // join of the same topic gets an error reply and leaves the current channel as it is.
    auto channel = channels_.find(push->topic);
    if (channel == channels_.end() || (push->join_ref && *push->join_ref != channel->second.join_ref))
        return out.frames.push_back(encode(error_reply(*push, kUnmatched)));
    if (push->event == "phx_leave") {
        out.frames.push_back(encode(ok_reply(*push)));
        channels_.erase(channel);
        return;
    }
    if (push->event == "access_token")
        return update_token(push->topic, *push, unix_now, out);
    // Broadcasts, presence and anything else a joined client may send are not offered: ignored,
    // as the hosted service ignores messages it does not know.
}

void Session::on_binary(Output& out) {
    if (!closed_)
        close(kCloseUnsupported, "binary messages are not accepted", out);
}

void Session::on_tick(Clock::time_point now, std::int64_t unix_now, Output& out) {
    if (closed_)
        return;
    if (now - last_heartbeat_ >= limits_.heartbeat_timeout)
        return close(kCloseNormal, "heartbeat timeout", out);
    // Expired topics are copied out first, because shut_channel erases from channels_ and would
    // invalidate the iterator of a loop over it.
    std::vector<std::pair<std::string, double>> expired;
    for (const auto& [topic, channel] : channels_) {
        if (static_cast<double>(unix_now) >= channel.user.expires)
            expired.emplace_back(topic, channel.user.expires);
    }
    for (const auto& [topic, expires] : expired) {
        // Rounded down to whole seconds: an expiry of 1000.5 seen at 1003 reads as 2 seconds ago,
        // and one seen at the very second of expiry as 0.
        auto ago = static_cast<long long>(std::floor(static_cast<double>(unix_now) - expires));
        shut_channel(topic, "Token has expired " + std::to_string(ago) + " seconds ago", out);
    }
}

void Session::on_head(const std::string& owner_id, long long head, const std::string& commit_timestamp,
                      Output& out) const {
    if (closed_)
        return;
    // Each channel of the owner gets its own frame with its own binding ids, so two channels of
    // one user yield two frames.
    for (const auto& [topic, channel] : channels_) {
        if (channel.user.user_id == owner_id)
            out.frames.push_back(encode(head_change(topic, channel.ids, owner_id, head, commit_timestamp)));
    }
}

std::set<std::string> Session::owners() const {
    std::set<std::string> out;
    for (const auto& [topic, channel] : channels_)
        out.insert(channel.user.user_id);
    return out;
}

// A token bucket: `frame_burst` at once, refilled at `frames_per_second`.
bool Session::within_rate(Clock::time_point now) {
    // The allowance is a fraction that grows with the time since the last frame. At 10 frames per
    // second, an empty bucket holds 0.5 after 50 ms and refuses, but holds 1 after 100 ms and lets
    // one frame through. The cap at the burst keeps a long silence from saving up more.
    std::chrono::duration<double> elapsed = now - last_frame_;
    last_frame_ = now;
    allowance_ = std::min(limits_.frame_burst, allowance_ + elapsed.count() * limits_.frames_per_second);
    if (allowance_ < 1)
        return false;
    allowance_ -= 1;
    return true;
}

void Session::join(const Message& push, std::int64_t unix_now, Output& out) {
    auto name = channel_name(push.topic);
    if (!name || !push.join_ref)
        return out.frames.push_back(encode(error_reply(push, kUnmatched)));
    // A second join of a joined topic replaces the first, which is closed.
    if (auto old = channels_.find(push.topic); old != channels_.end()) {
        // The old channel goes before the limit and token checks, so a rejoin at the channel limit
        // has room for itself, and a rejoin that then fails leaves the topic unjoined. The close
        // carries the old join_ref, not the new one.
        out.frames.push_back(encode(close_message(old->second.join_ref, push.topic)));
        channels_.erase(old);
    }
    if (channels_.size() >= limits_.channels_per_socket)
        return out.frames.push_back(encode(error_reply(push, "ChannelRateLimitReached: Too many channels")));
    auto checked = check_join(push.payload, *name, keys_, unix_now);
    if (auto* refusal = std::get_if<Refusal>(&checked))
        return out.frames.push_back(encode(error_reply(push, refusal->reason())));

    auto& grant = std::get<Grant>(checked);
    // The token is read without a check here, which relies on a Grant being given only when the
    // payload holds it as a string.
    Channel channel{*push.join_ref, push.payload["access_token"].get<std::string>(), grant.token, {}};
    nlohmann::json bindings = nlohmann::json::array();
    // One pass fills both lists, so the ids stored for later head changes keep the order of the
    // bindings in the join reply.
    for (const auto& binding : grant.bindings) {
        channel.ids.push_back(binding.id());
        bindings.push_back(binding.to_json());
    }
    channels_.insert_or_assign(push.topic, std::move(channel));
    out.frames.push_back(encode(ok_reply(push, {{"postgres_changes", std::move(bindings)}})));
    out.frames.push_back(encode(
        system_message(*push.join_ref, push.topic, "postgres_changes", "ok", "Subscribed to PostgreSQL")));
}

// A fresh token for a joined channel. The publishable key, no token or the same one change
// nothing; a token that fails, or names another user, ends the channel.
void Session::update_token(const std::string& topic, const Message& push, std::int64_t unix_now,
                           Output& out) {
    // The topic must be joined, or at() throws; on_text has just looked it up. The reference
    // points into the map and dies when shut_channel erases the entry, so those branches return at
    // once.
    auto& channel = channels_.at(topic);
    auto token = push.payload.find("access_token");
    if (token == push.payload.end() || !token->is_string())
        return;
    const auto& text = token->get_ref<const std::string&>();
    if (text.starts_with("sb_") || text == channel.token)
        return;
    auto checked = check_token(*token, keys_, unix_now);
    if (auto* refusal = std::get_if<Refusal>(&checked))
        return shut_channel(topic, refusal->message, out);
    auto& user = std::get<UserToken>(checked);
    // The channel keeps following the user it was joined for, so a valid token of someone else
    // cannot take it over.
    if (user.user_id != channel.user.user_id) {
        auto name = channel_name(topic).value_or("");
        return shut_channel(topic, "You do not have permissions to read from this Channel topic: " + name,
                            out);
    }
    // Storing the text lets a repeat of this token be skipped, and the new user data brings the
    // expiry on_tick compares with.
    channel.token = text;
    channel.user = user;
}

void Session::shut_channel(const std::string& topic, const std::string& message, Output& out) {
    auto channel = channels_.find(topic);
    if (channel == channels_.end())
        return;
    // Both frames need the channel's join_ref, so the entry is erased last.
    out.frames.push_back(encode(system_message(channel->second.join_ref, topic, "system", "error", message)));
    out.frames.push_back(encode(close_message(channel->second.join_ref, topic)));
    channels_.erase(channel);
}

void Session::close(std::uint16_t code, std::string reason, Output& out) {
    closed_ = true;
    // The channels go without a phx_close of their own, and owners() is empty from here on.
    channels_.clear();
    out.close = Close{code, std::move(reason)};
}

} // namespace tarvela::realtime
