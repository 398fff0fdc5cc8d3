// Which heads are pushed: every notification, and after the database connection came back only
// the heads that moved while it was gone.

#include "realtime_heads.hpp"

#include <gtest/gtest.h>

using namespace tarvela::realtime;

namespace {

const std::string kAlice = "aaaaaaaa-0000-4000-8000-000000000001";
const std::string kBob = "bbbbbbbb-0000-4000-8000-000000000002";

std::vector<std::string> owners_of(const std::vector<Head>& heads) {
    std::vector<std::string> out;
    out.reserve(heads.size());
    for (const auto& h : heads)
        out.push_back(h.owner_id);
    return out;
}

TEST(HeadBook, FollowingIsCountedPerOwnerAcrossSockets) {
    HeadBook book;
    EXPECT_EQ(book.set_following(1, {kAlice}).followed, std::vector<std::string>{kAlice});
    EXPECT_TRUE(book.set_following(2, {kAlice}).followed.empty()); // already followed
    EXPECT_TRUE(book.set_following(1, {}).unfollowed.empty());     // socket 2 still follows
    EXPECT_EQ(book.followers(kAlice), std::vector<PeerId>{2});
    EXPECT_EQ(book.set_following(2, {}).unfollowed, std::vector<std::string>{kAlice});
    EXPECT_TRUE(book.followers(kAlice).empty());
    EXPECT_EQ(book.followed(), 0u);
}

TEST(HeadBook, AfterAReconnectionOnlyTheHeadsThatMovedArePushed) {
    HeadBook book;
    book.set_following(1, {kAlice});
    book.set_following(2, {kBob});
    book.baseline({{kAlice, 10}, {kBob, 20}});
    // Alice's shop changed while the connection was down; Bob's did not.
    EXPECT_EQ(owners_of(book.reread({{kAlice, 11}, {kBob, 20}})), std::vector<std::string>{kAlice});
    // The next check finds nothing new.
    EXPECT_TRUE(book.reread({{kAlice, 11}, {kBob, 20}}).empty());
}

TEST(HeadBook, AHeadNeverKnownIsPushedWhenReadAgain) {
    // Followed while the database was out of reach: whether it moved cannot be told.
    HeadBook book;
    book.set_following(1, {kAlice});
    EXPECT_EQ(owners_of(book.reread({{kAlice, 3}})), std::vector<std::string>{kAlice});
}

TEST(HeadBook, ANotificationMovesTheKnownHeadSoAReadAfterItPushesNothing) {
    HeadBook book;
    book.set_following(1, {kAlice});
    book.baseline({{kAlice, 10}});
    book.notified({kAlice, 12});
    // A read that began before the commit returns the older head: nothing to push.
    EXPECT_TRUE(book.reread({{kAlice, 11}}).empty());
    EXPECT_TRUE(book.reread({{kAlice, 12}}).empty());
}

TEST(HeadBook, AnOwnerNoLongerFollowedIsForgottenAndStartsAfreshWhenFollowedAgain) {
    HeadBook book;
    book.set_following(1, {kAlice});
    book.baseline({{kAlice, 10}});
    book.set_following(1, {});
    EXPECT_TRUE(book.reread({{kAlice, 10}}).empty()); // nobody follows
    book.set_following(3, {kAlice});
    EXPECT_EQ(owners_of(book.reread({{kAlice, 10}})), std::vector<std::string>{kAlice});
}

} // namespace
