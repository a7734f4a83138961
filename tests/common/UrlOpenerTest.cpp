#include "common/UrlOpener.h"
#include "support/Fakes.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace lumaro {
namespace {

TEST(WebAddress, OneCheckedFormIsOpened) {
    struct Case {
        const char* address;
        const char* opened; // nullptr: refused
    };
    const Case cases[] = {
        {"http://x.localhost/a?b=1#c", "http://x.localhost/a?b=1#c"},
        {"HTTPS://X.localhost:8080/", "https://x.localhost:8080/"},
        // Controls and spaces at the ends go; the system gets the trimmed address, not the original.
        {"\x01\x1f http://x.localhost/tv \t\r\n", "http://x.localhost/tv"},
        // Inside the address nothing stays unencoded that the system could read differently.
        {"http://x.localhost/a b\"c<d>", "http://x.localhost/a%20b%22c%3Cd%3E"},
        {"http://x.localhost/\xc3\xa4", "http://x.localhost/%C3%A4"},
        {"http://user:pw@x.localhost/", "http://user:pw@x.localhost/"},
        {"httpx://x.localhost/", nullptr},
        {"http//x.localhost/", nullptr},
        {"http:/x.localhost/", nullptr},
        {"http:///nohost", nullptr},
        {"file:///etc/passwd", nullptr},
        {"javascript:alert(1)", nullptr},
        {"/tmp/file.html", nullptr},
        {"-h http://x.localhost/", nullptr},
        {"\x01-", nullptr},
        {"", nullptr},
        {"http://x y.localhost/", nullptr},
    };
    for (const Case& c : cases) {
        const QString address = QString::fromUtf8(c.address);
        test::RecordingUrlOpener r;
        const bool opened = openWebAddress(r, address);
        const std::optional<QString> checked = checkedWebAddress(address);
        if (!c.opened) {
            EXPECT_FALSE(opened) << c.address;
            EXPECT_TRUE(r.opened.isEmpty()) << c.address;
            EXPECT_FALSE(checked.has_value()) << c.address;
            continue;
        }
        ASSERT_TRUE(checked.has_value()) << c.address;
        EXPECT_EQ(*checked, QString::fromUtf8(c.opened)) << c.address;
        EXPECT_TRUE(opened) << c.address;
        EXPECT_EQ(r.opened, QStringList{*checked}) << c.address;
        // The checked form passes the check unchanged: a second check (the opener's own) opens the same.
        EXPECT_EQ(checkedWebAddress(*checked), checked) << c.address;
    }
}

} // namespace
} // namespace lumaro
