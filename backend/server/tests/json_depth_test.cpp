/*
 * Checks json_nested_deeper_than, which compares bracket depth with a limit without requiring
 * valid JSON: unclosed brackets and plain text get an answer too.
 */
#include "json_depth.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace tarvela;

TEST(JsonDepth, CountsBracketsOutsideStringsOnly) {
    struct Case {
        std::string text;
        int limit;
        bool deeper;
    };
    // An object in an array in an object is depth 3: deeper than 2, not deeper than 3. Siblings
    // add nothing. In the backslash cases the escaped backslash leaves the quote to end the
    // string, so the object closes and the brackets after it count from zero.
    std::vector<Case> cases = {
        {R"({"name":"Əli","debt":5})", 1, false},
        {R"({"a":[{"b":1}]})", 2, true},
        {R"({"a":[{"b":1}]})", 3, false},
        {R"([[],[],[],[]])", 2, false},
        {R"({"note":"[[[[[[{{{{"})", 1, false},
        {R"({"note":"a \"[[[[\" b"})", 1, false},
        {R"({"note":"ends in a backslash \\"} )" + std::string(3, '['), 3, false},
        {R"({"note":"ends in a backslash \\"} )" + std::string(4, '['), 3, true},
        {std::string(100000, '[') + std::string(100000, ']'), 32, true},
        {std::string(32, '{'), 32, false},
        {"not json at all", 0, false},
        {"", 0, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(json_nested_deeper_than(c.text, c.limit), c.deeper) << c.text.substr(0, 60);
}
