/*
 * Tests the signed guest session ids and the client key of the login rate limiter. An id is 32
 * lowercase hex characters carrying the issue time and a MAC under a 32-byte key, and issuedMs
 * returns the time only for a genuine id still within its lifetime. The key file is created once
 * with owner-only permissions and read back unchanged, so ids issued by one instance are accepted
 * by another that shares the file. The limiter counts IPv4 addresses one by one and IPv6 addresses
 * by their /64 network.
 */
#include "GuestTokens.h"
#include "LoginRateLimiter.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace lumaro::webservice::test {
namespace {

// A fixed clock in milliseconds, so every case can be repeated exactly.
constexpr qint64 kNow = 1773144000000;

TEST(GuestTokens, OnlyGenuineUnexpiredTokensAreAccepted) {
    // The lifetime is 3,600,000 ms, one hour.
    const GuestTokens tokens(QByteArray(32, 'k'), 3'600'000);
    const QString id = tokens.issue(kNow);
    ASSERT_EQ(id.size(), 32);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(id).hasMatch())
        << id.toStdString();
    EXPECT_EQ(tokens.issuedMs(id, kNow + 5), kNow);
    EXPECT_NE(tokens.issue(kNow), id) << "two logins in one second get different ids";

    const GuestTokens otherKey(QByteArray(32, 'j'), 3'600'000);
    QString changedTime = id;
    // Character 7 lies in the time part; the unchanged MAC no longer matches it, so the id must be
    // refused.
    changedTime[7] = changedTime[7] == u'0' ? u'1' : u'0'; // a later issue time, the same MAC
    struct Case {
        const char* label;
        QString id;
        qint64 now;
        bool accepted;
    };
    // The lifetime is half-open: issue time plus 3,599,999 ms is accepted, plus 3,600,000 is not.
    // An issue time 120,000 ms ahead of the clock is refused, as is an id from another key and any
    // id that is not exactly 32 lowercase hex digits.
    const Case cases[] = {
        {"last moment", id, kNow + 3'599'999, true},
        {"expired", id, kNow + 3'600'000, false},
        {"issued in the future", id, kNow - 120'000, false},
        {"another key", otherKey.issue(kNow), kNow, false},
        {"changed issue time", changedTime, kNow, false},
        {"capitals", id.toUpper(), kNow, false},
        {"too short", id.left(31), kNow, false},
        {"not hexadecimal", id.left(31) + u'g', kNow, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tokens.issuedMs(c.id, c.now).has_value(), c.accepted) << c.label;
}

TEST(GuestTokens, KeyFileIsMadeOnceOwnerOnlyAndSharedByItsReaders) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("state/session.key"));
    QString error;
    const auto first = GuestTokens::loadOrCreateKey(path, &error);
    ASSERT_TRUE(first) << error.toStdString();
    EXPECT_EQ(first->size(), 32);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    // Only the owner may read or write the key file, mode 0600.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A second instance (or a restart) reads the same key: sessions signed by one are valid at the other.
    const auto second = GuestTokens::loadOrCreateKey(path, &error);
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, *first);
    const GuestTokens a(*first, 60'000), b(*second, 60'000);
    // issuedMs returns an optional, so EXPECT_TRUE only checks that b accepts the id a issued.
    EXPECT_TRUE(b.issuedMs(a.issue(kNow), kNow));

    // A key others may read is refused, as is a file without a key.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);
    EXPECT_FALSE(GuestTokens::loadOrCreateKey(path, &error));
    // The error names the remedy, so an operator knows how to make the file acceptable.
    EXPECT_TRUE(error.contains(QStringLiteral("chmod 600"))) << error.toStdString();
    const QString empty = dir.filePath(QStringLiteral("empty.key"));
    QFile f(empty);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("abc\n");
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    // Even with owner-only permissions, a file that holds no 32-byte key is refused.
    EXPECT_FALSE(GuestTokens::loadOrCreateKey(empty, &error));
}

TEST(LoginRateLimiter, CountsIpv4AddressesAndIpv6Networks) {
    struct Case {
        const char* address;
        const char* key;
    };
    // IPv4 addresses and IPv4-mapped IPv6 addresses key on the single address. Other IPv6
    // addresses, bracketed or not, key on their /64 written with "::". Text that is no address is
    // used as it stands.
    const Case cases[] = {
        {"192.0.2.1", "192.0.2.1"},
        {"2001:db8:1:2:3:4:5:6", "2001:db8:1:2::/64"},
        {"2001:db8:1:2::1", "2001:db8:1:2::/64"},
        {"[2001:db8:1:2::1]", "2001:db8:1:2::/64"},
        {"::ffff:192.0.2.7", "192.0.2.7"},
        {"::1", "::/64"},
        {"not an address", "not an address"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LoginRateLimiter::clientKey(c.address), c.key) << c.address;
}

} // namespace
} // namespace lumaro::webservice::test
