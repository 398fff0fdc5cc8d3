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
    EXPECT_FALSE(password_verify("", "x"));
    EXPECT_FALSE(password_verify("plain text", "plain text"));
}
