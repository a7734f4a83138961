/*
 * Tests of BuildSettings' defaults and of its environment overrides. EnvGuard sets a variable and
 * reloads the settings, and on destruction unsets it and reloads again. Guards are destroyed in
 * reverse order of declaration.
 */
#include "settings/BuildSettings.h"

#include <gtest/gtest.h>

using namespace lumaro;

namespace {
struct EnvGuard {
    QByteArray name;
    // BuildSettings takes the environment on reload, so each change is followed by one.
    EnvGuard(const char* n, const char* v) : name(n) {
        qputenv(n, v);
        BuildSettings::reload();
    }
    ~EnvGuard() {
        qunsetenv(name.constData());
        BuildSettings::reload();
    }
};
} // namespace

TEST(BuildSettings, DefaultsAreUsable) {
    EXPECT_TRUE(BuildSettings::scriptsUrl().endsWith('/'));
    EXPECT_TRUE(BuildSettings::scriptsUrl().startsWith("http"));
    EXPECT_FALSE(BuildSettings::appHost().isEmpty());
    EXPECT_FALSE(BuildSettings::guestUser().isEmpty());
    const int key = BuildSettings::scrambleKey();
    // The scramble key must lie between 1 and 31.
    EXPECT_GE(key, 1);
    EXPECT_LE(key, 31);
    EXPECT_EQ(BuildSettings::programVersion(), "11.16.11.26");
    EXPECT_EQ(BuildSettings::programMajorVersion(), 11);
    const QStringList tv = BuildSettings::tvStreamMarkers();
    ASSERT_EQ(tv.size(), 8);
    EXPECT_EQ(tv.last(), "_manifest.f4m");
    EXPECT_EQ(BuildSettings::musicVideoMarkers().size(), 7);
    EXPECT_EQ(BuildSettings::mtvMediaIdMarkers().size(), 7);
    EXPECT_EQ(BuildSettings::ownerMarkers().size(), 14);
    EXPECT_EQ(BuildSettings::flashPlayerPages().size(), 2);
    for (const QString& m : BuildSettings::mtvMediaIdMarkers())
        EXPECT_TRUE(m.startsWith("mgid:uma:video:")) << m.toStdString();
}

TEST(BuildSettings, EnvironmentOverridesAndPortFollowsAppHost) {
    EnvGuard scripts("LUMARO_SCRIPTS_URL", "http://127.0.0.1:5555");
    EnvGuard host("LUMARO_APP_HOST", "127.0.0.1:5555");
    EnvGuard viva("LUMARO_VIVA_HOST", "viva.example");
    // A trailing slash is added to a scripts URL that has none.
    EXPECT_EQ(BuildSettings::scriptsUrl(), "http://127.0.0.1:5555/");
    EXPECT_EQ(BuildSettings::appHostBase(), "http://127.0.0.1:5555/");
    // The port of the app host (5555) is carried over to the viva host.
    EXPECT_EQ(BuildSettings::musicVideoMarkers().first(), "http://viva.example:5555/stars/player/");
    {
        EnvGuard port80("LUMARO_APP_HOST", "app.example");
        // With no port in the app host, hostWithPort adds none.
        EXPECT_EQ(BuildSettings::hostWithPort("x.example"), "x.example");
        EXPECT_EQ(BuildSettings::relayAdMarker(), BuildSettings::value("RELAY_HOST") + "/api/ads/");
    }
    EnvGuard list("LUMARO_TV_STREAM_HOSTS", "a.example| b.example |");
    // Items are trimmed, the empty one is dropped and "_manifest.f4m" is added at the end.
    EXPECT_EQ(BuildSettings::tvStreamMarkers(), (QStringList{"a.example", "b.example", "_manifest.f4m"}));
}
