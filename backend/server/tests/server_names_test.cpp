// The names the server answers to, and the settings under which the development sign-in, which
// signs in anyone, may run.

#include "server_names.hpp"

#include <gtest/gtest.h>

using namespace tarvela;

namespace {

// Builds configurations with a fixed port, 54321, and checks two decisions taken from them:
// whether a Host header names this server, and whether the development sign-in is refused. The
// first depends on the address listened on, the port and the allowed names; the second also on the
// public address and the sign-in switch. Both run over tables whose rows change one setting at a
// time, with the loopback name check tested between them.
ServerConfig config_with(std::string listen, std::vector<std::string> allowed = {}) {
    ServerConfig config;
    config.host = std::move(listen);
    config.port = 54321;
    config.allowed_hosts = std::move(allowed);
    return config;
}

// Gives a verdict as a word, so that a failed comparison prints "known" or "foreign" instead of a
// bare number.
const char* name_of(HostVerdict verdict) {
    switch (verdict) {
    case HostVerdict::Known:
        return "known";
    case HostVerdict::Missing:
        return "missing";
    case HostVerdict::Foreign:
        return "foreign";
    }
    return "?";
}

} // namespace

TEST(ServerNames, TheHostHeader) {
    struct Case {
        const char* what;
        ServerConfig config;
        std::optional<std::string> host;
        HostVerdict expected;
    };
    // Built-in names need the server's port: localhost:54321 is known, plain localhost is foreign.
    // An allowed name listed without a port matches bare or with 54321, but not with 8443. An IPv6
    // address is configured without brackets and arrives in the header with them.
    const Case cases[] = {
        {"loopback with the port", config_with("127.0.0.1"), "127.0.0.1:54321", HostVerdict::Known},
        {"localhost with the port", config_with("127.0.0.1"), "localhost:54321", HostVerdict::Known},
        {"names are case-blind", config_with("127.0.0.1"), "LocalHost:54321", HostVerdict::Known},
        {"IPv6 loopback", config_with("127.0.0.1"), "[::1]:54321", HostVerdict::Known},
        {"loopback with another port", config_with("127.0.0.1"), "127.0.0.1:1", HostVerdict::Foreign},
        {"loopback without the port", config_with("127.0.0.1"), "localhost", HostVerdict::Foreign},
        {"a site that points its name here", config_with("127.0.0.1"), "evil.example", HostVerdict::Foreign},
        {"no Host at all", config_with("127.0.0.1"), std::nullopt, HostVerdict::Missing},
        {"an empty Host", config_with("127.0.0.1"), "", HostVerdict::Missing},
        {"the address listened on", config_with("192.168.1.5"), "192.168.1.5:54321", HostVerdict::Known},
        {"an IPv6 address listened on", config_with("fd00::5"), "[fd00::5]:54321", HostVerdict::Known},
        {"the wildcard is no name", config_with("0.0.0.0"), "0.0.0.0:54321", HostVerdict::Foreign},
        {"an allowed name with or without the port", config_with("127.0.0.1", {"shop.example"}),
         "shop.example", HostVerdict::Known},
        {"an allowed name with the port", config_with("127.0.0.1", {"shop.example"}), "shop.example:54321",
         HostVerdict::Known},
        {"an allowed name with another port", config_with("127.0.0.1", {"shop.example"}), "shop.example:8443",
         HostVerdict::Foreign},
        {"a name that only ends like an allowed one", config_with("127.0.0.1", {"shop.example"}),
         "evilshop.example", HostVerdict::Foreign},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(name_of(host_verdict(c.host, c.config)), name_of(c.expected)) << c.what;
}

TEST(ServerNames, Loopback) {
    // Any port will do here, unlike in the Host check, and an IPv6 address may come with or
    // without brackets.
    for (const char* name : {"127.0.0.1", "127.0.0.2:80", "localhost", "LOCALHOST:8080", "::1", "[::1]:80"})
        EXPECT_TRUE(is_loopback_name(name)) << name;
    for (const char* name : {"0.0.0.0", "192.168.1.5", "shop.example", "127.0.0.1.evil.example",
                             "localhost.example", "[::]", "127..0.1", "127.0.0."})
        EXPECT_FALSE(is_loopback_name(name)) << name;
}

TEST(ServerNames, TheDevelopmentSignInOnlyWhereNoOtherMachineReaches) {
    struct Case {
        const char* what;
        ServerConfig config;
        std::string public_url;
        const char* refusal_names; // a part of the message; empty when allowed
    };
    // A refusal has to name the setting that caused it. In the last row localhost is fine, so the
    // message must single out shop.example.
    const Case cases[] = {
        {"loopback", config_with("127.0.0.1"), "", ""},
        {"loopback names allowed beside it", config_with("127.0.0.1", {"localhost", "127.0.0.2:9000"}), "",
         ""},
        {"another machine's address listened on", config_with("0.0.0.0"), "", "not on 0.0.0.0"},
        {"a public address", config_with("127.0.0.1"), "https://shop.example", "--public-url"},
        {"a name other machines reach", config_with("127.0.0.1", {"localhost", "shop.example"}), "",
         "--allow-host shop.example"},
    };
    // Each case is copied because the loop changes its configuration and the table is const.
    for (auto c : cases) {
        c.config.public_address = c.public_url;
        // With the switch off even the rows that are refused below must pass, which shows that the
        // refusal comes from the sign-in and not from the address alone.
        c.config.dev_google_sign_in = false;
        EXPECT_EQ(dev_sign_in_refusal(c.config), std::nullopt) << c.what << ": off, nothing to refuse";
        c.config.dev_google_sign_in = true;
        auto refusal = dev_sign_in_refusal(c.config);
        if (*c.refusal_names == '\0') {
            EXPECT_EQ(refusal, std::nullopt) << c.what;
        } else {
            ASSERT_TRUE(refusal) << c.what;
            EXPECT_NE(refusal->find(c.refusal_names), std::string::npos) << c.what << ": " << *refusal;
        }
    }
}
