/*
 * Checks password_hash and password_verify as a pair, and new_password_problem, which judges a
 * password before it is accepted. The hash text carries its own algorithm, version and salt, so
 * verifying needs nothing but that text and the password.
 */
#include "password.hpp"

#include <gtest/gtest.h>

using namespace tarvela;

TEST(Password, HashesWithArgon2idAndVerifies) {
    auto hash = password_hash("gizli şifrə ₼");
    EXPECT_TRUE(hash.starts_with("$argon2id$v=19$")) << hash;
    EXPECT_EQ(hash.find("gizli"), std::string::npos);
    EXPECT_TRUE(password_verify(hash, "gizli şifrə ₼"));
    EXPECT_FALSE(password_verify(hash, "gizli şifrə"));
    EXPECT_FALSE(password_verify(hash, ""));
    EXPECT_NE(password_hash("same"), password_hash("same")); // salted
}

TEST(Password, AMalformedStoredHashNeverVerifies) {
    // An empty or unparsable stored value matches nothing; in particular it is not compared as
    // plain text, even when it equals the password.
    EXPECT_FALSE(password_verify("", "x"));
    EXPECT_FALSE(password_verify("plain text", "plain text"));
}

TEST(Password, ANewPasswordIsCountedInCharactersAndRefusesControlCharacters) {
    using namespace std::string_literals;
    struct Case {
        std::string password;
        PasswordProblem problem;
    };
    // The shortest accepted password has 6 characters and the longest here has 72. The first case
    // is 8 bytes but 6 characters. Six spaces are long enough and still refused for their
    // characters. The literals are split after \x7f and the like because d, e and f are hex digits
    // and would be read into the escape.
    const Case cases[] = {
        {"şifrə1", PasswordProblem::None},
        {"əəə", PasswordProblem::Length}, // six bytes, three characters
        {"ə12345", PasswordProblem::None},
        {std::string(72, 'a'), PasswordProblem::None},
        {std::string(73, 'a'), PasswordProblem::Length},
        {std::string(1 << 20, 'a'), PasswordProblem::Length},
        {"      ", PasswordProblem::Characters},
        {std::string(6, '\0'), PasswordProblem::Characters},
        {"abc\0def"s, PasswordProblem::Characters},
        {"abc\ndef", PasswordProblem::Characters},
        {"abc\x7f"
         "def",
         PasswordProblem::Characters},
        {"abc\xc2\x85"
         "def",
         PasswordProblem::Characters}, // a C1 control character
        {"abc\xff"
         "def",
         PasswordProblem::Characters},              // not UTF-8
        {"abcde\xc3", PasswordProblem::Characters}, // cut in a character
        {"abc\xc0\xaf"
         "def",
         PasswordProblem::Characters}, // an overlong form
        {"gizli şifrə ₼", PasswordProblem::None},
    };
    for (const auto& c : cases)
        EXPECT_EQ(new_password_problem(c.password), c.problem) << c.password.substr(0, 20);
}
