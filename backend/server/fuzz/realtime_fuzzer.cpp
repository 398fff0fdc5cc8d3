// libFuzzer target: any sequence of text frames through one realtime session. Each frame must
// give answers that are themselves well-formed frames, or a close; nothing may crash, and a
// parsed frame must encode and parse back to the same message.

#include "jwt.hpp"
#include "realtime_session.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

using namespace tarvela;
using namespace tarvela::realtime;

namespace {

const Keys kKeys{"sb_publishable_fuzz000000000000000000000000", "secret-for-the-realtime-fuzzer-0123456789"};
constexpr std::int64_t kNow = 1'800'000'000;
const std::string kUser = "aaaaaaaa-0000-4000-8000-000000000001";

// A valid token, so that inputs can reach past the join's checks: "@TOKEN@" in a frame stands for it.
std::string with_token(std::string text) {
    static const std::string token =
        jwt_sign({{"sub", kUser}, {"role", "authenticated"}, {"aud", "authenticated"}, {"exp", kNow + 60}},
                 kKeys.jwt_secret);
    for (auto at = text.find("@TOKEN@"); at != std::string::npos;
         at = text.find("@TOKEN@", at + token.size()))
        text.replace(at, 7, token);
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string input(reinterpret_cast<const char*>(data), size);
    RealtimeLimits limits;
    Session::Clock::time_point start{};
    Session session(kKeys, limits, start);
    // Frames are separated by newlines; each one a second later than the one before.
    std::size_t begin = 0;
    for (int i = 0; begin <= input.size() && !session.closed(); ++i) {
        auto end = input.find('\n', begin);
        std::string frame =
            with_token(input.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
        if (auto message = parse_message(frame)) {
            auto again = parse_message(encode(*message));
            if (!again || again->topic != message->topic || again->event != message->event ||
                again->join_ref != message->join_ref || again->ref != message->ref)
                __builtin_trap();
        }
        Output out;
        session.on_text(frame, start + std::chrono::seconds(i), kNow + i, out);
        Output later;
        session.on_tick(start + std::chrono::seconds(i), kNow + i * 20, later);
        session.on_head(kUser, i, "2026-01-01T00:00:00.000Z", later);
        for (const auto* step : {&out, &later}) {
            for (const auto& sent : step->frames) {
                if (!parse_message(sent))
                    __builtin_trap();
            }
        }
        if (end == std::string::npos)
            break;
        begin = end + 1;
    }
    return 0;
}
