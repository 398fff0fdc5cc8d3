// Who holds the realtime sockets, driven with a clock the test holds: strangers (sockets not
// joined yet) are limited per address and in all and closed when they do not join in time;
// joined sockets keep their room.

#include "realtime_slots.hpp"

#include <gtest/gtest.h>

using namespace tarvela::realtime;
using namespace std::chrono_literals;
using Clock = SocketSlots::Clock;

namespace {

RealtimeLimits small_limits() {
    RealtimeLimits limits;
    limits.max_sockets = 10;
    limits.max_unjoined = 6;
    limits.unjoined_per_address = 4;
    limits.join_time = 5s;
    return limits;
}

const std::string kStranger = "127.0.0.2";
const std::string kShop = "127.0.0.1";
const Clock::time_point kStart{};

// Admits `count` sockets from `address`, ids from `first` on, and returns the ids admitted.
std::vector<PeerId> admit_all(SocketSlots& slots, const std::string& address, PeerId first, int count,
                              Clock::time_point at = kStart) {
    std::vector<PeerId> out;
    for (PeerId id = first; id < first + static_cast<PeerId>(count); ++id) {
        if (!slots.admit(id, address, at).refused_status)
            out.push_back(id);
    }
    return out;
}

} // namespace

TEST(SocketSlots, OneAddressHoldsNoMoreThanItsShareOfStrangers) {
    auto limits = small_limits();
    SocketSlots slots(limits);
    EXPECT_EQ(admit_all(slots, kStranger, 1, 4).size(), 4u);
    auto refused = slots.admit(5, kStranger, kStart);
    ASSERT_TRUE(refused.refused_status);
    EXPECT_EQ(*refused.refused_status, 429);
    EXPECT_EQ(refused.message, "Too many realtime connections from one address");
    EXPECT_TRUE(refused.evicted.empty());
    // Another address is not held back by it.
    EXPECT_FALSE(slots.admit(6, kShop, kStart).refused_status);
    // A socket of the stranger's that joins frees its share: only strangers count.
    slots.joined(1);
    EXPECT_FALSE(slots.admit(7, kStranger, kStart).refused_status);
    EXPECT_EQ(slots.unjoined_from(kStranger), 4u);
    EXPECT_EQ(slots.total(), 6u);
}

TEST(SocketSlots, FullOfStrangersTheOldestOfTheLargestHolderMakesRoom) {
    auto limits = small_limits();
    SocketSlots slots(limits);
    admit_all(slots, kStranger, 1, 4);    // 1..4
    admit_all(slots, "127.0.0.3", 10, 2); // 10, 11: all six strangers' places taken
    auto admitted = slots.admit(20, kShop, kStart);
    EXPECT_FALSE(admitted.refused_status);
    EXPECT_EQ(admitted.evicted, std::vector<PeerId>{1});
    EXPECT_EQ(slots.unjoined(), 6u);
    EXPECT_EQ(slots.unjoined_from(kStranger), 3u);
    // The evicted socket is gone already; its closing later changes nothing.
    slots.gone(1);
    EXPECT_EQ(slots.unjoined(), 6u);
}

TEST(SocketSlots, JoinedSocketsKeepTheirRoomAndOnlyTheTotalLimitsThem) {
    auto limits = small_limits();
    SocketSlots slots(limits);
    // Four joined users, then as many strangers as may be: the strangers never take the users' room.
    for (PeerId id : admit_all(slots, kShop, 1, 4))
        slots.joined(id);
    admit_all(slots, kStranger, 10, 4);
    admit_all(slots, "127.0.0.3", 20, 4);
    EXPECT_EQ(slots.unjoined(), 6u);
    EXPECT_EQ(slots.total(), 10u);
    auto full = slots.admit(30, kShop, kStart);
    ASSERT_TRUE(full.refused_status);
    EXPECT_EQ(*full.refused_status, 503);
    EXPECT_EQ(full.message, "Too many realtime connections");
    // Control: with the strangers' limit as high as the total, they would have taken it all.
    limits.max_unjoined = limits.unjoined_per_address = limits.max_sockets;
    SocketSlots open(limits);
    EXPECT_EQ(admit_all(open, kStranger, 1, 10).size(), 10u);
    EXPECT_EQ(open.admit(11, kShop, kStart).refused_status, 503);
}

TEST(SocketSlots, ThoseNotJoinedInTimeAreDue) {
    auto limits = small_limits();
    SocketSlots slots(limits);
    slots.admit(1, kStranger, kStart);
    slots.admit(2, kShop, kStart + 1s);
    slots.admit(3, kStranger, kStart + 3s);
    slots.joined(2);
    struct Case {
        Clock::duration at;
        std::vector<PeerId> due;
    };
    const Case cases[] = {
        {4999ms, {}}, {5s, {1}}, {7999ms, {1}}, {8s, {1, 3}}, {1h, {1, 3}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(slots.overdue(kStart + c.at), c.due) << "at " << c.at.count();
    slots.gone(1);
    EXPECT_EQ(slots.overdue(kStart + 8s), std::vector<PeerId>{3});
    EXPECT_EQ(slots.unjoined(), 1u);
    EXPECT_EQ(slots.total(), 2u);
}
