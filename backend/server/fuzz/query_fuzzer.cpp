// libFuzzer target: any query string, headers and body must give a parsed request or a clean
// error, and every parsed request must plan without crashing.

#include "rest_plan.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

using namespace tarvela;

namespace {

// The input is "method\ntable\nprefer\nquery\nbody"; the query is split like a form-decoded one.
std::vector<std::string> lines(const std::string& text, std::size_t count) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // Stops one part short of `count`, so the last part takes the rest of the text, newlines
    // included: a body may span lines.
    while (out.size() + 1 < count) {
        auto end = text.find('\n', start);
        if (end == std::string::npos)
            break;
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    out.push_back(text.substr(std::min(start, text.size())));
    // Pads short input with empty strings, so the caller can index all five parts unchecked.
    out.resize(count);
    return out;
}

std::vector<std::pair<std::string, std::string>> params_of(const std::string& query) {
    std::vector<std::pair<std::string, std::string>> params;
    std::size_t start = 0;
    // `<=` also reads the empty piece after a final '&': "a=1&" gives ("a", "1") and ("", ""), and
    // an empty query gives one empty pair.
    while (start <= query.size()) {
        auto end = query.find('&', start);
        std::string pair = query.substr(start, end == std::string::npos ? std::string::npos : end - start);
        auto eq = pair.find('=');
        // Splits at the first '=' only, so "id=eq.a=b" gives "id" and "eq.a=b"; without '=' the
        // whole piece is the key.
        params.emplace_back(pair.substr(0, eq), eq == std::string::npos ? "" : pair.substr(eq + 1));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return params;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto parts = lines(std::string(reinterpret_cast<const char*>(data), size), 5);
    static const char* kMethods[] = {"GET", "POST", "PATCH", "DELETE", "HEAD"};
    RawRequest raw;
    // The length of the first line picks the method, not its text: "abc" has length 3 and gives
    // DELETE.
    raw.method = kMethods[parts[0].size() % 5];
    raw.table = parts[1];
    raw.prefer = parts[2];
    raw.params = params_of(parts[3]);
    raw.body = parts[4];
    auto parsed = parse_rest_request(raw, ledger_schema());
    if (auto* request = std::get_if<RestRequest>(&parsed)) {
        auto plan = plan_request(*request, ledger_schema(), PlanLimits{1000});
        if (plan.main.text.empty())
            __builtin_trap();
    }
    return 0;
}
