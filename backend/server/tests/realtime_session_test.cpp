// The realtime channel protocol, one socket's session driven frame by frame with a clock the test
// holds: the frames are those the official client sends (recorded in
// tests/integration/realtime.test.ts against the real client).

#include "jwt.hpp"
#include "realtime_server.hpp"
#include "realtime_session.hpp"

#include <gtest/gtest.h>

using namespace tarvela;
using namespace tarvela::realtime;
using nlohmann::json;

namespace {

const Keys kKeys{"sb_publishable_test0000000000000000000000", "secret-for-the-realtime-tests-0123456789"};
const std::string kAlice = "aaaaaaaa-0000-4000-8000-000000000001";
const std::string kBob = "bbbbbbbb-0000-4000-8000-000000000002";
// Wall-clock time in seconds, used for token expiry. It is fixed, so the tokens made here do not
// age with the machine's clock.
constexpr std::int64_t kNow = 1'800'000'000;

// With the defaults this is a token the session accepts for that user. Tests change one argument
// at a time, so a refusal can be traced to it.
std::string token_for(const std::string& user, std::int64_t exp = kNow + 3600,
                      const std::string& secret = kKeys.jwt_secret,
                      const std::string& role = "authenticated") {
    return jwt_sign({{"sub", user}, {"role", role}, {"aud", "authenticated"}, {"exp", exp}}, secret);
}

// The defaults name the one table and event that a join may ask for; the filter decides whose row
// it is.
json binding(const std::string& filter, const std::string& table = "shop_heads",
             const std::string& event = "UPDATE") {
    return {{"event", event}, {"schema", "public"}, {"table", table}, {"filter", filter}};
}

// A join as the client sends it for channel('heads') with one postgres_changes binding.
std::string join_frame(const json& token, json bindings, const std::string& ref = "1",
                       const std::string& topic = "realtime:heads") {
    json config = {{"broadcast", {{"ack", false}, {"self", false}}},
                   {"presence", {{"key", ""}, {"enabled", false}}},
                   {"postgres_changes", std::move(bindings)},
                   {"private", false}};
    json payload = {{"config", config}};
    // A null token leaves the field out altogether, which is how the case without a token is made.
    if (!token.is_null())
        payload["access_token"] = token;
    // A frame is an array of five: join ref, ref, topic, event, payload. A join gives its own ref
    // in both places, and later frames of that channel repeat it as the join ref.
    return json::array({ref, ref, topic, "phx_join", payload}).dump();
}

// Throws on text that is not JSON, which fails the test that received it.
json frame(const std::string& text) {
    return json::parse(text);
}

// Holds one session and calls it as a socket would. Tests that go through a table call SetUp again
// for each case, so channels, counted frames or a closed state do not carry over to the next.
struct Fixture : ::testing::Test {
    RealtimeLimits limits;
    Session::Clock::time_point start{};
    // Optional so that SetUp can replace the session in place with emplace.
    std::optional<Session> session;

    void SetUp() override { session.emplace(kKeys, limits, start); }

    // Time comes in twice, and the two are independent: at moves the clock for heartbeats and
    // frame rate, unix_now the one for token expiry. The Output is new for each call, so it holds
    // just what this frame caused.
    Output send(const std::string& text, std::chrono::milliseconds at = {}, std::int64_t unix_now = kNow) {
        Output out;
        session->on_text(text, start + at, unix_now, out);
        return out;
    }
    // Lets time pass without a frame from the client; silence and expired tokens are noticed here.
    Output tick(std::chrono::milliseconds at, std::int64_t unix_now = kNow) {
        Output out;
        session->on_tick(start + at, unix_now, out);
        return out;
    }
};

using Protocol = Fixture;

TEST_F(Protocol, AGoodJoinEchoesEachBindingWithItsIdInTheClientsOrderThenSaysSubscribed) {
    auto out = send(join_frame(token_for(kAlice), {binding("owner_id=eq." + kAlice)}));
    ASSERT_EQ(out.frames.size(), 2u);
    auto reply = frame(out.frames[0]);
    EXPECT_EQ(reply[0], "1");
    EXPECT_EQ(reply[1], "1");
    EXPECT_EQ(reply[2], "realtime:heads");
    EXPECT_EQ(reply[3], "phx_reply");
    EXPECT_EQ(reply[4]["status"], "ok");
    // The echo repeats each binding's fields and adds an id, which later changes name to say which
    // binding they belong to.
    auto echoed = reply[4]["response"]["postgres_changes"];
    ASSERT_EQ(echoed.size(), 1u);
    EXPECT_EQ(echoed[0]["event"], "UPDATE");
    EXPECT_EQ(echoed[0]["schema"], "public");
    EXPECT_EQ(echoed[0]["table"], "shop_heads");
    EXPECT_EQ(echoed[0]["filter"], "owner_id=eq." + kAlice);
    EXPECT_TRUE(echoed[0]["id"].is_number_integer());
    auto system = frame(out.frames[1]);
    // The second frame carries the join ref but a null ref, since it answers no particular push.
    EXPECT_EQ(system, json::array({"1",
                                   nullptr,
                                   "realtime:heads",
                                   "system",
                                   {{"extension", "postgres_changes"},
                                    {"status", "ok"},
                                    {"message", "Subscribed to PostgreSQL"},
                                    {"channel", "heads"}}}));
    // The owners come from accepted bindings, so this is what shows that the join subscribed
    // something.
    EXPECT_EQ(session->owners(), std::set<std::string>{kAlice});
    EXPECT_FALSE(out.close);
}

struct Refused {
    const char* name;
    json token;
    json bindings;
    // Compared as a prefix, so the rest of the reason is free to vary.
    const char* reason_starts;
};

TEST_F(Protocol, JoinsThatNameAnythingButTheUsersOwnRowAreRefusedAndSubscribeNothing) {
    std::string own = "owner_id=eq." + kAlice;
    // Each case spoils one thing: where the binding is wrong the token is good, and the other way
    // round. One foreign binding beside a good one refuses the whole join, so nothing is
    // subscribed in part.
    std::vector<Refused> cases = {
        {"another user's filter", token_for(kAlice), json::array({binding("owner_id=eq." + kBob)}),
         "Unauthorized"},
        {"another table", token_for(kAlice), json::array({binding(own, "customers")}), "Unauthorized"},
        {"another event", token_for(kAlice), json::array({binding(own, "shop_heads", "*")}), "Unauthorized"},
        {"no filter", token_for(kAlice), json::array({binding("")}), "Unauthorized"},
        {"a filter beside the own one", token_for(kAlice), json::array({binding(own), binding("")}),
         "Unauthorized"},
        {"no bindings", token_for(kAlice), json::array(), "Unauthorized"},
        {"the publishable key", kKeys.publishable_key, json::array({binding(own)}), "Unauthorized"},
        {"no token", nullptr, json::array({binding(own)}), "Unauthorized"},
        {"an expired token", token_for(kAlice, kNow - 5), json::array({binding(own)}),
         "InvalidJWTToken: Token has expired"},
        {"a tampered token", token_for(kAlice) + "x", json::array({binding(own)}), "JwtSignatureError"},
        {"another secret's token", token_for(kAlice, kNow + 3600, "another-secret"),
         json::array({binding(own)}), "JwtSignatureError"},
        {"not a token", "not.a.token", json::array({binding(own)}), "MalformedJWT"},
        {"the anonymous role", token_for(kAlice, kNow + 3600, kKeys.jwt_secret, "anon"),
         json::array({binding(own)}), "Unauthorized"},
        {"a service token", token_for(kAlice, kNow + 3600, kKeys.jwt_secret, "service_role"),
         json::array({binding(own)}), "Unauthorized"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        auto out = send(join_frame(c.token, c.bindings));
        // One frame only: a refused join gets its reply and no system message after it.
        ASSERT_EQ(out.frames.size(), 1u);
        auto reply = frame(out.frames[0]);
        EXPECT_EQ(reply[3], "phx_reply");
        EXPECT_EQ(reply[4]["status"], "error");
        EXPECT_TRUE(reply[4]["response"]["reason"].get<std::string>().starts_with(c.reason_starts))
            << reply[4]["response"]["reason"];
        EXPECT_TRUE(session->owners().empty());
        // A refusal ends the join and not the socket, which stays open for another try.
        EXPECT_FALSE(out.close);
    }
}

TEST_F(Protocol, AChannelGetsTheChangesOfItsOwnUserOnly) {
    send(join_frame(token_for(kAlice), {binding("owner_id=eq." + kAlice)}));
    Output bobs;
    // The session is handed another owner's head here, so the filtering by owner has to happen
    // inside on_head.
    session->on_head(kBob, 7, "2026-12-16T06:00:00.000Z", bobs);
    EXPECT_TRUE(bobs.frames.empty());

    Output alices;
    session->on_head(kAlice, 8, "2026-12-16T06:00:00.000Z", alices);
    ASSERT_EQ(alices.frames.size(), 1u);
    auto change = frame(alices.frames[0]);
    // Both refs are null because a change is pushed by the server and answers nothing.
    EXPECT_EQ(change[0], nullptr);
    EXPECT_EQ(change[1], nullptr);
    EXPECT_EQ(change[2], "realtime:heads");
    EXPECT_EQ(change[3], "postgres_changes");
    // The id follows from the four values of the binding alone, so it can be computed here without
    // reading it from the join's reply.
    auto id = Binding{"UPDATE", "public", "shop_heads", "owner_id=eq." + kAlice}.id();
    EXPECT_EQ(change[4]["ids"], json::array({id}));
    EXPECT_EQ(change[4]["data"]["type"], "UPDATE");
    EXPECT_EQ(change[4]["data"]["table"], "shop_heads");
    EXPECT_EQ(change[4]["data"]["record"], json({{"owner_id", kAlice}, {"head", 8}}));
}

TEST_F(Protocol, HeartbeatIsAnsweredAndASocketWithoutOneFor60SecondsIsClosed) {
    // The heartbeat at 25 s moves the deadline to 85 s: at 84 s the silence has lasted 59 s and
    // the socket stays, at 85 s it has lasted 60 s and the socket is closed.
    auto out = send(R"([null,"5","phoenix","heartbeat",{}])", std::chrono::seconds(25));
    ASSERT_EQ(out.frames.size(), 1u);
    EXPECT_EQ(frame(out.frames[0]),
              json::parse(R"([null,"5","phoenix","phx_reply",{"status":"ok","response":{}}])"));
    // 60 s after the last heartbeat, not after the start.
    EXPECT_FALSE(tick(std::chrono::seconds(84)).close);
    auto closed = tick(std::chrono::seconds(85));
    ASSERT_TRUE(closed.close);
    EXPECT_EQ(closed.close->code, kCloseNormal);
    EXPECT_TRUE(session->closed());
}

TEST_F(Protocol, AFreshTokenBeforeExpiryKeepsTheChannelPastTheOldExpiry) {
    // Expires 60 s from now, so the tick at 120 s below would end the channel if the update had
    // not replaced the token.
    send(join_frame(token_for(kAlice, kNow + 60), {binding("owner_id=eq." + kAlice)}));
    auto update =
        json::array(
            {"1", "2", "realtime:heads", "access_token", {{"access_token", token_for(kAlice, kNow + 3600)}}})
            .dump();
    // An accepted update gets no reply; an empty answer is the sign of success.
    EXPECT_TRUE(send(update, std::chrono::seconds(30), kNow + 30).frames.empty());
    // The wall clock is at 120 s but the session clock only at 50 s, inside the 60 s allowed
    // without a heartbeat. The token is thus the one thing that could end the channel here.
    auto later = tick(std::chrono::seconds(50), kNow + 120);
    EXPECT_TRUE(later.frames.empty());
    EXPECT_EQ(session->owners(), std::set<std::string>{kAlice});
}

TEST_F(Protocol, AnExpiredTokenWithoutAFreshOneEndsTheChannelWithTheSystemError) {
    send(join_frame(token_for(kAlice, kNow + 60), {binding("owner_id=eq." + kAlice)}));
    EXPECT_TRUE(tick(std::chrono::seconds(1), kNow + 59).frames.empty());
    // The token ended at 60 s and the wall clock says 62 s, hence the 2 seconds in the message.
    auto out = tick(std::chrono::seconds(2), kNow + 62);
    // The system frame gives the reason and must come first; the phx_close after it ends the
    // channel.
    ASSERT_EQ(out.frames.size(), 2u);
    EXPECT_EQ(frame(out.frames[0]), json::array({"1",
                                                 nullptr,
                                                 "realtime:heads",
                                                 "system",
                                                 {{"extension", "system"},
                                                  {"status", "error"},
                                                  {"message", "Token has expired 2 seconds ago"},
                                                  {"channel", "heads"}}}));
    EXPECT_EQ(frame(out.frames[1]), json::parse(R"(["1","1","realtime:heads","phx_close",{}])"));
    EXPECT_TRUE(session->owners().empty());
    EXPECT_FALSE(out.close); // the socket stays; only the channel ended

    // A token sent after that reaches no channel.
    auto late =
        json::array(
            {"1", "3", "realtime:heads", "access_token", {{"access_token", token_for(kAlice, kNow + 3600)}}})
            .dump();
    // The late update is answered with an error and does not bring the channel back, so the client
    // has to join again.
    auto answer = send(late, std::chrono::seconds(3), kNow + 63);
    ASSERT_EQ(answer.frames.size(), 1u);
    EXPECT_EQ(frame(answer.frames[0])[4]["status"], "error");
    EXPECT_TRUE(session->owners().empty());
}

TEST_F(Protocol, TokenUpdatesThatFailOrNameAnotherUserEndTheChannel) {
    struct Case {
        const char* name;
        json token;
        const char* message_starts;
    };
    // The first token is valid in itself and refused because the channel was joined for another
    // user. The last has a letter added to its signature, so its later expiry does not help.
    std::vector<Case> cases = {
        {"another user's token", token_for(kBob), "You do not have permissions"},
        {"an expired token", token_for(kAlice, kNow - 1), "Token has expired"},
        {"a tampered token", token_for(kAlice, kNow + 7200) + "x", "Failed to validate JWT signature"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        send(join_frame(token_for(kAlice), {binding("owner_id=eq." + kAlice)}));
        auto out = send(
            json::array({"1", "2", "realtime:heads", "access_token", {{"access_token", c.token}}}).dump());
        // The join succeeded before, so these two frames and the empty owners show a running
        // channel being ended, not a join being refused.
        ASSERT_EQ(out.frames.size(), 2u);
        auto system = frame(out.frames[0]);
        EXPECT_EQ(system[3], "system");
        EXPECT_EQ(system[4]["status"], "error");
        EXPECT_TRUE(system[4]["message"].get<std::string>().starts_with(c.message_starts))
            << system[4]["message"];
        EXPECT_EQ(frame(out.frames[1])[3], "phx_close");
        EXPECT_TRUE(session->owners().empty());
    }
}

TEST_F(Protocol, ThePublishableKeyOrTheSameTokenAsAnUpdateChangeNothing) {
    auto token = token_for(kAlice);
    send(join_frame(token, {binding("owner_id=eq." + kAlice)}));
    // The publishable key is not a JWT, so checking it as one would fail and end the channel. The
    // three updates go to the same session, and each must leave the channel standing for the next.
    for (const json& update : {json(kKeys.publishable_key), json(token), json(nullptr)}) {
        auto out = send(
            json::array({"1", "2", "realtime:heads", "access_token", {{"access_token", update}}}).dump());
        EXPECT_TRUE(out.frames.empty());
    }
    EXPECT_EQ(session->owners(), std::set<std::string>{kAlice});
}

TEST_F(Protocol, LeaveIsAnsweredAndEndsTheSubscription) {
    send(join_frame(token_for(kAlice), {binding("owner_id=eq." + kAlice)}));
    auto out = send(R"(["1","2","realtime:heads","phx_leave",{}])");
    ASSERT_EQ(out.frames.size(), 1u);
    // The reply carries the join ref 1 and the ref 2 of the leave itself. No phx_close follows it.
    EXPECT_EQ(frame(out.frames[0]),
              json::parse(R"(["1","2","realtime:heads","phx_reply",{"status":"ok","response":{}}])"));
    EXPECT_TRUE(session->owners().empty());
}

TEST_F(Protocol, ARejoinOfAJoinedTopicClosesTheOldChannel) {
    send(join_frame(token_for(kAlice), {binding("owner_id=eq." + kAlice)}, "1"));
    // The same topic under a new ref. The old channel is closed first, under its own join ref 1;
    // then come the reply and the system message for the new one, three frames in all.
    auto out = send(join_frame(token_for(kAlice), {binding("owner_id=eq." + kAlice)}, "3"));
    ASSERT_EQ(out.frames.size(), 3u);
    EXPECT_EQ(frame(out.frames[0]), json::parse(R"(["1","1","realtime:heads","phx_close",{}])"));
    EXPECT_EQ(frame(out.frames[1])[4]["status"], "ok");
    // Replaced and not added, so rejoining does not use up the channels a socket may have.
    EXPECT_EQ(session->channels(), 1u);
}

TEST_F(Protocol, MalformedAndBinaryFramesCloseTheSocket) {
    // In turn: broken JSON, too few elements, four instead of five, a number as join ref, an array
    // as payload, nesting too deep, and bytes that are not UTF-8.
    for (std::string text : {"{", "[]", R"(["1","1","t","e"])", R"([1,"1","realtime:x","phx_join",{}])",
                             R"(["1","1","realtime:x","phx_join",[]])",
                             "[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]", "\xff\xfe"}) {
        SCOPED_TRACE(text);
        SetUp();
        auto out = send(text);
        ASSERT_TRUE(out.close);
        EXPECT_EQ(out.close->code, kCloseInvalid);
        EXPECT_TRUE(send(R"([null,"1","phoenix","heartbeat",{}])").frames.empty()); // closed: nothing more
    }
    // The session of the last case is closed and would answer nothing more.
    SetUp();
    Output out;
    session->on_binary(out);
    ASSERT_TRUE(out.close);
    // A binary frame has its own close code, apart from the one for text that cannot be read.
    EXPECT_EQ(out.close->code, kCloseUnsupported);
}

TEST_F(Protocol, AThousandJoinsOnOneSocketGetRefusalsThenAClose) {
    std::size_t joined = 0, refused = 0;
    std::optional<Close> close;
    // The loop ends at the first close; 1000 is just an upper bound, and the assertion below fails
    // if it is reached without one.
    for (int i = 0; i < 1000 && !close; ++i) {
        auto ref = std::to_string(i + 1);
        // Each join has its own topic, so none replaces an earlier channel. All arrive at the same
        // instant, so no time passes in which the rate could recover.
        auto out = send(
            join_frame(token_for(kAlice), {binding("owner_id=eq." + kAlice)}, ref, "realtime:heads-" + ref));
        for (const auto& f : out.frames) {
            auto reply = frame(f);
            // An accepted join also brings a system frame, which must not be counted as a second
            // answer.
            if (reply[3] == "phx_reply")
                (reply[4]["status"] == "ok" ? joined : refused)++;
        }
        close = out.close;
    }
    // Joins succeed up to the channel limit. Those past it are refused one by one, and a client
    // that goes on regardless loses the socket.
    EXPECT_EQ(joined, limits.channels_per_socket);
    EXPECT_GT(refused, 0u);
    ASSERT_TRUE(close);
    EXPECT_EQ(close->code, kClosePolicy);
}

TEST_F(Protocol, ASteadyClientStaysWithinTheRate) {
    // A heartbeat every 25 s and a token now and then for an hour: never near the limit.
    send(join_frame(token_for(kAlice), {binding("owner_id=eq." + kAlice)}));
    // 144 heartbeats 25 s apart make 3600 s. The wall clock stays at kNow, so the token does not
    // expire on the way.
    for (int i = 1; i <= 144; ++i) {
        auto out = send(R"([null,"h","phoenix","heartbeat",{}])", std::chrono::seconds(25 * i));
        ASSERT_FALSE(out.close);
    }
}

TEST_F(Protocol, PushesOnATopicNotJoinedAreAnsweredUnmatched) {
    // The reply repeats the refs of the push, so the client can match the error to it even though
    // no such channel exists.
    auto out = send(R"(["9","9","realtime:other","phx_leave",{}])");
    ASSERT_EQ(out.frames.size(), 1u);
    EXPECT_EQ(
        frame(out.frames[0]),
        json::parse(
            R"(["9","9","realtime:other","phx_reply",{"status":"error","response":{"reason":"unmatched topic"}}])"));
    // Token and binding are good; the join is refused for its topic, which lacks the realtime:
    // prefix.
    out = send(join_frame(token_for(kAlice), {binding("owner_id=eq." + kAlice)}, "4", "elsewhere"));
    EXPECT_EQ(frame(out.frames[0])[4]["status"], "error");
}

} // namespace

namespace {

TEST(RealtimeRequest, OnlyAGetOfTheWebsocketPathIsHandedOver) {
    // The path may end at a query or at a space. The query itself has no part in the decision, as
    // the next request without one is accepted too.
    EXPECT_TRUE(is_realtime_request("GET /realtime/v1/websocket?apikey=k&vsn=2.0.0 HTTP/1.1\r\n\r\n"));
    EXPECT_TRUE(is_realtime_request("GET /realtime/v1/websocket HTTP/1.1\r\n\r\n"));
    // The path must match whole, so a longer one is refused, and so is one with nothing after it,
    // where the request line is not finished. The method is compared with its letter case.
    for (const char* head :
         {"POST /realtime/v1/websocket HTTP/1.1\r\n\r\n", "GET /realtime/v1/websocketx HTTP/1.1\r\n\r\n",
          "GET /realtime/v1/websocket", "GET /rest/v1/shops HTTP/1.1\r\n\r\n",
          "get /realtime/v1/websocket HTTP/1.1\r\n\r\n"}) {
        EXPECT_FALSE(is_realtime_request(head)) << head;
    }
}

} // namespace
