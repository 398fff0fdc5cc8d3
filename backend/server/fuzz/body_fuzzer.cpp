// libFuzzer target for request bodies: the input is "Content-Encoding\nbody". An encoded body is
// refused before anything reads it; any other body must either be refused for its nesting or
// parse, copy and print without crashing; and the quick nesting check must catch every text the
// parser would nest deeper than the limit (it may refuse more: it also counts what follows a
// NUL byte, where the parser stops). The body then goes through the REST parser and planner as an insert,
// an upsert and an update would carry it.

#include "body_encoding.hpp"
#include "json_depth.hpp"
#include "rest_plan.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

using namespace tarvela;
using nlohmann::json;

namespace {

// The deepest nesting of a JSON text, read by the parser's events without building anything.
struct DepthProbe : nlohmann::json_sax<json> {
    int depth = 0;
    int deepest = 0;
    bool open() {
        deepest = std::max(deepest, ++depth);
        return true;
    }
    bool close() {
        --depth;
        return true;
    }
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return open(); }
    bool key(string_t&) override { return true; }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string input(reinterpret_cast<const char*>(data), size);
    auto newline = input.find('\n');
    std::string encoding = newline == std::string::npos ? "" : input.substr(0, newline);
    std::string body = newline == std::string::npos ? input : input.substr(newline + 1);

    if (body_is_encoded(encoding))
        return 0;

    bool too_deep = json_nested_deeper_than(body);
    DepthProbe probe;
    if (json::sax_parse(body, &probe) && probe.deepest > kMaxJsonDepth && !too_deep)
        __builtin_trap();
    if (too_deep)
        return 0;

    auto parsed = json::parse(body, nullptr, false);
    if (!parsed.is_discarded()) {
        json copy = parsed;
        if (copy.dump() != parsed.dump())
            __builtin_trap();
    }

    static const char* kRequests[][3] = {
        {"POST", "", ""},
        {"POST", "resolution=merge-duplicates,return=representation", "on_conflict"},
        {"PATCH", "return=representation", "id"}};
    for (const auto& [method, prefer, key] : kRequests) {
        RawRequest raw;
        raw.method = method;
        raw.table = "customers";
        raw.prefer = prefer;
        if (std::string(key) == "on_conflict")
            raw.params = {{"on_conflict", "owner_id,client_id"}};
        else if (std::string(key) == "id")
            raw.params = {{"id", "eq.1"}};
        raw.body = body;
        auto request = parse_rest_request(raw, ledger_schema());
        if (auto* ok = std::get_if<RestRequest>(&request)) {
            if (plan_request(*ok, ledger_schema(), PlanLimits{1000}).main.text.empty())
                __builtin_trap();
        }
    }
    return 0;
}
