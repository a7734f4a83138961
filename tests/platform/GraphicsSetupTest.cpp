/*
 * Checks how graphics environment settings are chosen, and by what. The test-local decide feeds
 * graphicsEnvironment a fake environment lookup and compares the settings it returns, in order,
 * with expected lists. withChromiumFlag is checked directly on flag strings. hasRenderDevice is
 * run against a temporary directory that gets empty device files step by step.
 */
#include "platform/GraphicsSetup.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

using namespace lumaro;

namespace {

using Env = std::map<QByteArray, QByteArray>;

// A name absent from env gives nullopt; a present name gives its value, even an empty one, so "set
// but empty" stays distinct from "unset".
std::vector<EnvironmentSetting> decide(bool renderDevice, const Env& env) {
    return graphicsEnvironment(renderDevice, [&](const char* name) -> std::optional<QByteArray> {
        const auto it = env.find(name);
        if (it == env.end())
            return std::nullopt;
        return it->second;
    });
}

} // namespace

TEST(GraphicsSetup, SoftwarePathsOnlyWithoutARenderDeviceAndUserSettingsKept) {
    using S = std::vector<EnvironmentSetting>;
    // expected is a vector, so both the settings and their order must match; an empty list means
    // nothing is to be set.
    struct Case {
        const char* what;
        bool renderDevice;
        Env env;
        S expected;
    } cases[] = {
        {"with a GPU nothing changes", true, {{"QT_QPA_PLATFORM", "xcb"}}, {}},
        {"with a GPU the web engine's flags stay", true, {{"QTWEBENGINE_CHROMIUM_FLAGS", "--x"}}, {}},
        {"without a GPU",
         false,
         {},
         {{"QT_XCB_GL_INTEGRATION", "none"},
          {"QT_QUICK_BACKEND", "software"},
          {"QT_QPA_OFFSCREEN_NO_GLX", "1"},
          {"QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu"}}},
        {"the user's choices win, flags are extended",
         false,
         {{"QT_XCB_GL_INTEGRATION", "xcb_egl"},
          {"QT_QUICK_BACKEND", "rhi"},
          {"QTWEBENGINE_CHROMIUM_FLAGS", "--a --b"}},
         {{"QT_QPA_OFFSCREEN_NO_GLX", "1"}, {"QTWEBENGINE_CHROMIUM_FLAGS", "--a --b --disable-gpu"}}},
        {"a flag already there is not repeated",
         false,
         {{"QT_QPA_OFFSCREEN_NO_GLX", ""}, {"QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --no-sandbox"}},
         {{"QT_XCB_GL_INTEGRATION", "none"}, {"QT_QUICK_BACKEND", "software"}}},
    };
    // SCOPED_TRACE puts the case's text on any failure inside the loop, so a failing row can be
    // told apart.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(decide(c.renderDevice, c.env), c.expected);
    }
}

// Flags are matched by name, not by prefix: a present "--renderer-process-limit=3" keeps the
// user's value, while "--disable-gpu-compositing" does not count as "--disable-gpu".
TEST(GraphicsSetup, ChromiumFlagsAreAddedOnceByName) {
    EXPECT_EQ(withChromiumFlag("", "--renderer-process-limit=1"), "--renderer-process-limit=1");
    EXPECT_EQ(withChromiumFlag("--a", "--renderer-process-limit=1"), "--a --renderer-process-limit=1");
    EXPECT_EQ(withChromiumFlag("--renderer-process-limit=3 --a", "--renderer-process-limit=1"),
              "--renderer-process-limit=3 --a")
        << "the user's limit stays";
    EXPECT_EQ(withChromiumFlag("--disable-gpu-compositing", "--disable-gpu"),
              "--disable-gpu-compositing --disable-gpu");
}

// Only a renderD* node makes hasRenderDevice true; a missing folder, an empty one, or one with
// just card0 give false.
TEST(GraphicsSetup, ARenderNodeIsWhatCountsAsAGpu) {
    QTemporaryDir dir;
    EXPECT_FALSE(hasRenderDevice(dir.path() + "/missing"));
    EXPECT_FALSE(hasRenderDevice(dir.path()));
    QFile card(dir.path() + "/card0");
    ASSERT_TRUE(card.open(QIODevice::WriteOnly));
    card.close();
    EXPECT_FALSE(hasRenderDevice(dir.path())) << "a display controller alone draws no OpenGL";
    QFile render(dir.path() + "/renderD128");
    ASSERT_TRUE(render.open(QIODevice::WriteOnly));
    render.close();
    EXPECT_TRUE(hasRenderDevice(dir.path()));
}
