/*
 * Checks the navigation policy's free functions against one fixed set of address markers. The
 * functions covered are decideNavigation for every view and navigation type,
 * disablesListBeforeNavigate, planCompletion and its analysis helpers, and the helpers that build,
 * test and rewrite addresses. Each decision row names the rule number that must decide, so the
 * order in which the rules are tried is tested as well as the outcome. Every function takes the
 * markers from testMarkers, so the expectations depend only on them and on the row's own inputs.
 */
#include "playback/NavigationPolicy.h"

#include <gtest/gtest.h>

#include <QString>

namespace lumaro {
namespace {

// The markers overlap on purpose: waitPage lies under appHostBase and relayAdMarker under
// relayApiMarker, so rows can show which test is tried first.
AddressMarkers testMarkers() {
    AddressMarkers m;
    m.appHostBase = QStringLiteral("http://app.localhost:8080/");
    m.waitPage = m.appHostBase + QStringLiteral("wait.php");
    m.relayAdMarker = QStringLiteral("relay.localhost:8080/api/ads/");
    m.livePortalPrefix = QStringLiteral("http://www.liveportal.");
    m.adHost = QStringLiteral("ads.localhost");
    m.flashPlayerPages = {QStringLiteral("http://getflash.localhost/"),
                          QStringLiteral("http://www.flashmaker.localhost/go/getflashplayer")};
    m.ownerMarkers = {QStringLiteral("lumaro"), QStringLiteral("lumaroshop"), QString()};
    m.relayApiMarker = QStringLiteral("relay.localhost:8080/api");
    m.relaySite = QStringLiteral("relaysite.localhost");
    m.livePortalWord = QStringLiteral("liveportal");
    m.tvPortalMarker = QStringLiteral("tvportal.");
    return m;
}

// One expected decision: whether to allow, which rule number decided, and the action, which stays
// None for plain allowing or refusing.
struct Expect {
    bool allow;
    int rule;
    NavigationAction action = NavigationAction::None;
};

using A = NavigationAction;
using T = NavigationType;
// Names read as outcome plus rule: tell5 is rule 5 refusing with ShowNotSending and end5 is rule 5
// with EndStation, so the same rule takes a different action depending on the view.
const Expect allow1{true, 1}, allow2{true, 2}, allow7{true, 7}, allow8{true, 8}, allow9{true, 9},
    allow12{true, 12}, refuse3{false, 3}, refuse6{false, 6}, run4{false, 4, A::RunCommand},
    end5{false, 5, A::EndStation}, tell5{false, 5, A::ShowNotSending}, open10{false, 10, A::OpenExternally},
    open11{false, 11, A::OpenExternally};

struct PolicyRow {
    const char* what;
    int tag;
    const char* address;
    NavigationType type;
    // tv is checked for the TV view and external for the External view.
    Expect tv, other, external; // other: Zeitungen, Webcam and Musicvideo alike
};

// Rows are chosen to expose precedence. For example, "wait page test is case-sensitive, the host
// base is not" misses rule 2 because WAIT.PHP is upper case, yet still reaches rule 9 because the
// host base matches in any case. In "live portal is checked before internal commands" the TV and
// External views stop at rule 3, while the other views, which the prefix does not stop, reach rule
// 4 and RunCommand.
const PolicyRow kPolicy[] = {
    {"tag 1 lets everything pass", 1, "http://ads.localhost/spot", T::Other, allow1, allow1, tell5},
    {"tag 1 even for history moves", 1, "http://x.localhost/", T::BackForward, allow1, allow1, refuse6},
    {"wait page passes even as a history move", 0, "http://app.localhost:8080/wait.php?module=tv",
     T::BackForward, allow2, allow2, refuse6},
    {"wait page test is case-sensitive, the host base is not", 0, "HTTP://APP.LOCALHOST:8080/WAIT.PHP",
     T::Other, allow9, allow9, allow9},
    {"relay ad marker, any letter case", 0, "http://RELAY.localhost:8080/API/ADS/banner", T::Other, refuse3,
     allow12, refuse3},
    {"live portal prefix", 0, "http://www.liveportal.localhost/live", T::LinkClicked, refuse3, allow12,
     refuse3},
    {"live portal is checked before internal commands", 0, "http://www.liveportal.localhost/internal:epg",
     T::LinkClicked, refuse3, run4, refuse3},
    {"internal command", 0, "internal:epg", T::LinkClicked, run4, run4, allow12},
    {"internal command before the ad host", 0, "internal:about?ads.localhost", T::Other, run4, run4, tell5},
    {"ad host ends a TV station", 0, "http://ads.localhost/spot", T::Other, end5, allow12, tell5},
    {"nomouseevent=1 in any letter case", 0, "http://x.localhost/p?NoMouseEvent=1", T::LinkClicked, end5,
     allow12, allow12},
    {"ad host before history moves", 0, "http://ads.localhost/", T::BackForward, end5, refuse6, tell5},
    {"back and forward", 0, "http://x.localhost/", T::BackForward, refuse6, refuse6, refuse6},
    {"reload", 0, "http://x.localhost/", T::Reload, refuse6, refuse6, refuse6},
    {"form submission passes even to a Flash page", 0, "http://getflash.localhost/", T::FormSubmitted, allow7,
     allow7, allow7},
    {"form resubmission", 0, "http://go.lumaro.localhost/", T::FormResubmitted, allow7, allow7, allow7},
    {"about:blank", 0, "ABOUT:BLANK", T::Other, allow8, allow8, allow8},
    {"application host", 0, "http://App.Localhost:8080/welcome.php", T::LinkClicked, allow9, allow9, allow9},
    {"application host before Flash pages", 0, "http://app.localhost:8080/x?u=http://getflash.localhost/",
     T::LinkClicked, allow9, allow9, allow9},
    {"Flash download site", 0, "http://GetFlash.localhost/download", T::LinkClicked, open10, open10, open10},
    {"Flash maker's page", 0, "http://www.flashmaker.localhost/go/getflashplayer?x=1", T::Other, open10,
     open10, open10},
    {"owner's go link", 0, "http://go.lumaro.localhost/offer", T::LinkClicked, open11, open11, open11},
    {"owner's site without go", 0, "http://www.lumaro.localhost/go/offer", T::LinkClicked, allow12, allow12,
     allow12},
    {"go link of another site", 0, "http://go.example.localhost/", T::LinkClicked, allow12, allow12, allow12},
    {"anything else", 0, "http://x.localhost/page", T::Other, allow12, allow12, allow12},
};

TEST(NavigationPolicy, EveryRuleInEveryColumn) {
    const AddressMarkers m = testMarkers();
    // Each of the 25 rows is checked in five views, 125 decisions in all.
    for (const PolicyRow& row : kPolicy) {
        const struct {
            PlayerView view;
            Expect expect;
        } cases[] = {{PlayerView::TV, row.tv},
                     {PlayerView::Zeitungen, row.other},
                     {PlayerView::Webcam, row.other},
                     {PlayerView::Musicvideo, row.other},
                     {PlayerView::External, row.external}};
        for (const auto& c : cases) {
            const NavigationDecision d =
                decideNavigation(c.view, row.tag, QString::fromUtf8(row.address), row.type, m);
            // The trace names the row and the view's number, so a failure points to one cell of
            // the table.
            SCOPED_TRACE(std::string(row.what) + " / view " + std::to_string(int(c.view)));
            EXPECT_EQ(d.allow, c.expect.allow);
            EXPECT_EQ(d.rule, c.expect.rule);
            // Both actions are compared as int so gtest prints readable numbers on a mismatch.
            EXPECT_EQ(int(d.action), int(c.expect.action));
        }
    }
}

// The command is found as a substring in any letter case: "x-internal:import" still yields Import,
// and "internal:helpdesk" yields HelpFile because it contains "internal:help". An unknown or empty
// command is still refused with RunCommand, only with command None.
TEST(NavigationPolicy, InternalCommandsAreFoundAsSubstrings) {
    const AddressMarkers m = testMarkers();
    const struct {
        const char* address;
        InternalCommand command;
    } cases[] = {
        {"internal:epg", InternalCommand::EPG},           {"INTERNAL:EPG", InternalCommand::EPG},
        {"internal:about", InternalCommand::About},       {"internal:help", InternalCommand::HelpFile},
        {"internal:helpdesk", InternalCommand::HelpFile}, {"x-internal:import", InternalCommand::Import},
        {"internal:foo", InternalCommand::None},          {"internal:", InternalCommand::None},
    };
    for (const auto& c : cases) {
        // TV and Webcam stand for both table columns, since both map internal commands to rule 4
        // in the table above.
        for (PlayerView view : {PlayerView::TV, PlayerView::Webcam}) {
            const NavigationDecision d =
                decideNavigation(view, 0, QString::fromUtf8(c.address), T::LinkClicked, m);
            EXPECT_FALSE(d.allow) << c.address;
            EXPECT_EQ(int(d.action), int(A::RunCommand)) << c.address;
            EXPECT_EQ(int(d.command), int(c.command)) << c.address;
        }
    }
}

// The list is disabled only when the application has started (first argument) and the tag is 0.
// The wait page is exempt, but only when spelled exactly, so its upper-case form still disables
// the list.
TEST(NavigationPolicy, ListIsDisabledOnlyForRealNavigationsAfterStart) {
    const AddressMarkers m = testMarkers();
    const QString link = QStringLiteral("http://app.localhost:8080/linkmaster.php?action=x");
    EXPECT_TRUE(disablesListBeforeNavigate(true, 0, link, m));
    EXPECT_FALSE(disablesListBeforeNavigate(false, 0, link, m));
    EXPECT_FALSE(disablesListBeforeNavigate(true, 1, link, m));
    EXPECT_FALSE(disablesListBeforeNavigate(true, 0, m.waitPage + QStringLiteral("?module=tv"), m));
    EXPECT_TRUE(disablesListBeforeNavigate(true, 0, QStringLiteral("HTTP://APP.LOCALHOST:8080/WAIT.PHP"), m));
}

TEST(NavigationPolicy, OwnerUrls) {
    const QStringList markers{QStringLiteral("lumaro"), QString(), QStringLiteral("Shopword")};
    // Matching ignores case on both sides: "Shopword" in the list matches shopword.localhost, and
    // LUMARO in the address matches "lumaro".
    EXPECT_TRUE(IsOwnerURL(QStringLiteral("HTTP://WWW.LUMARO.localhost/"), markers));
    EXPECT_TRUE(IsOwnerURL(QStringLiteral("http://shopword.localhost/"), markers));
    EXPECT_FALSE(IsOwnerURL(QStringLiteral("http://example.localhost/"), markers));
    EXPECT_FALSE(IsOwnerURL(QString(), markers));
}

// One planCompletion case: ownPage says whether the loaded page is the application's own, and
// timerTag 1 means an analysis pass is already running.
struct CompletionRow {
    const char* what;
    PlayerView view;
    const char* address;
    bool appStarted;
    int tag;
    bool ownPage;
    int timerTag;
    CompletionPlan expect;
};

// enableList always follows handled, so every handled completion also re-enables the list.
CompletionPlan plan(bool handled, bool strip, bool show, bool repaint, bool analysis, bool restyle) {
    CompletionPlan p;
    p.handled = handled;
    p.enableList = handled;
    p.setStrip = strip;
    p.showStrip = show;
    p.startRepaint = repaint;
    p.startAnalysis = analysis;
    p.restyle = restyle;
    return p;
}

TEST(PageCompletion, Plans) {
    const AddressMarkers m = testMarkers();
    const CompletionPlan nothing = plan(false, false, false, false, false, false);
    // Worked pair: "other page shown" has ownPage false, so a relay address only sets and shows
    // the strip, while the next row with ownPage true also starts repaint and analysis. With
    // timerTag 1, "relay site while a pass runs" repaints but does not start a new analysis.
    const CompletionRow rows[] = {
        {"wait page changes nothing", PlayerView::TV, "http://app.localhost:8080/wait.php?module=tv", true, 0,
         true, 0, nothing},
        {"before start-up", PlayerView::TV, "http://x.localhost/", false, 0, true, 0, nothing},
        {"markup load", PlayerView::TV, "http://x.localhost/", true, 1, true, 0, nothing},
        {"idle page in other letter case hides the strip", PlayerView::TV, "HTTP://APP.localhost:8080/IDLE",
         true, 0, true, 0, plan(true, true, false, false, false, false)},
        {"other page shown: list and strip only", PlayerView::TV, "http://relay.localhost:8080/api/live/1",
         true, 0, false, 0, plan(true, true, true, false, false, false)},
        {"relay page starts repaint and analysis", PlayerView::TV, "http://Relay.localhost:8080/API/live/1",
         true, 0, true, 0, plan(true, true, true, true, true, false)},
        {"relay site while a pass runs: no restart", PlayerView::TV, "http://relaysite.localhost/x", true, 0,
         true, 1, plan(true, true, true, true, false, false)},
        {"TV portal is restyled", PlayerView::TV, "http://tvportal.localhost/guide", true, 0, true, 0,
         plan(true, true, true, false, false, true)},
        {"TV portal marker is case-sensitive", PlayerView::TV, "http://TVPORTAL.localhost/guide", true, 0,
         true, 0, plan(true, true, true, false, false, false)},
        {"live portal word repaints", PlayerView::TV, "http://tv.liveportal.localhost/", true, 0, true, 0,
         plan(true, true, true, true, false, false)},
        {"relay outside TV: repaint only", PlayerView::Zeitungen, "http://relay.localhost:8080/api/x", true,
         0, true, 0, plan(true, true, true, true, false, false)},
        {"goflash=1 newspaper", PlayerView::Zeitungen, "http://news.localhost/p?GOFLASH=1", true, 0, true, 0,
         plan(true, true, true, true, false, false)},
        {"TV portal outside TV is not restyled", PlayerView::Musicvideo, "http://tvportal.localhost/", true,
         0, true, 0, plan(true, true, true, false, false, false)},
        {"music video media id", PlayerView::Musicvideo, "http://m.localhost/p?uri=mgid:uma:video:x:1", true,
         0, true, 0, plan(true, true, true, true, false, false)},
        {"webcam has no strip", PlayerView::Webcam, "http://x.localhost/", true, 0, true, 0,
         plan(true, false, false, false, false, false)},
        {"external window is not handled here", PlayerView::External, "http://x.localhost/", true, 0, true, 0,
         nothing},
    };
    for (const CompletionRow& r : rows) {
        const CompletionPlan p =
            planCompletion(r.view, QString::fromUtf8(r.address), r.appStarted, r.tag,
                           QStringLiteral("http://app.localhost:8080/idle"), r.ownPage, r.timerTag, m);
        SCOPED_TRACE(r.what);
        EXPECT_EQ(p.handled, r.expect.handled);
        EXPECT_EQ(p.enableList, r.expect.enableList);
        EXPECT_EQ(p.setStrip, r.expect.setStrip);
        EXPECT_EQ(p.showStrip, r.expect.showStrip);
        EXPECT_EQ(p.startRepaint, r.expect.startRepaint);
        EXPECT_EQ(p.startAnalysis, r.expect.startAnalysis);
        EXPECT_EQ(p.restyle, r.expect.restyle);
    }
}

TEST(PageCompletion, AnalysisHelpers) {
    const AddressMarkers m = testMarkers();
    // The ad marker is found in page markup in any letter case; the relay path alone, as in the
    // next check, does not call for overlay closers.
    EXPECT_TRUE(
        pageNeedsOverlayClosers(QStringLiteral("<a href=\"http://RELAY.localhost:8080/Api/Ads/1\">"), m));
    EXPECT_FALSE(pageNeedsOverlayClosers(QStringLiteral("<p>relay.localhost:8080/api/live</p>"), m));
    // The external window starts analysis only for the relay site and only while timerTag is 0;
    // goflash=1 does not start it there.
    EXPECT_TRUE(externalStartsAnalysis(QStringLiteral("http://relaysite.localhost/"), 0, m));
    EXPECT_FALSE(externalStartsAnalysis(QStringLiteral("http://relaysite.localhost/"), 1, m));
    EXPECT_FALSE(externalStartsAnalysis(QStringLiteral("http://x.localhost/?goflash=1"), 0, m));
    // Pins the restyle script's length, so any edit to it shows up here.
    EXPECT_EQ(QString::fromLatin1(kTvPortalRestyleScript).size(), 244);
}

TEST(Playback, MediaLinkAddressEncodesNameAndAddress) {
    const QString base = QStringLiteral("http://s.localhost/linkmaster.php?prg=x&action=lumaro_medialink.v2");
    // Name and address are percent-encoded with spaces as '+': "A & B" becomes A+%26+B and "/",
    // "?" and "=" are escaped; non-ASCII text is encoded as UTF-8, so ü becomes %C3%BC.
    EXPECT_EQ(mediaLinkAddress(base, QStringLiteral("A & B"), QStringLiteral("a/b?c=d")),
              base + QStringLiteral("&goname=A+%26+B&gourl=a%2Fb%3Fc%3Dd"));
    EXPECT_TRUE(mediaLinkAddress(base, QStringLiteral("Grün"), QStringLiteral("x"))
                    .contains(QStringLiteral("&goname=Gr%C3%BCn&")));
    EXPECT_EQ(waitPageAddress(QStringLiteral("http://h/"), QStringLiteral("news")),
              QStringLiteral("http://h/wait.php?module=news"));
    // The language is appended as lng only when it is not "de".
    EXPECT_EQ(waitPageAddress(QStringLiteral("http://h/"), QStringLiteral("tv"), QStringLiteral("de")),
              QStringLiteral("http://h/wait.php?module=tv"));
    EXPECT_EQ(waitPageAddress(QStringLiteral("http://h/"), QStringLiteral("tv"), QStringLiteral("en")),
              QStringLiteral("http://h/wait.php?module=tv&lng=en"));
}

// Only lower-case target=_blank after ? or & asks for a new window; an upper-case spelling or one
// in the path does not.
TEST(Playback, NewWindowMarker) {
    EXPECT_TRUE(asksForNewWindow(QStringLiteral("http://x/p?a=1&target=_blank")));
    EXPECT_TRUE(asksForNewWindow(QStringLiteral("http://x/p?target=_blank")));
    EXPECT_FALSE(asksForNewWindow(QStringLiteral("http://x/p?a=1&TARGET=_BLANK")));
    EXPECT_FALSE(asksForNewWindow(QStringLiteral("http://x/p/target=_blank")));
}

TEST(Playback, MtvSiteCode) {
    const struct {
        const char* home;
        const char* language;
        int code;
    } cases[] = {{"", "de", 0},   {"", "en", 1},   {"", "fr", 1},   {"", "DE", 1},
                 {"de", "en", 0}, {"en", "de", 1}, {"uk", "de", 2}, {"au", "de", 3},
                 {"tr", "de", 4}, {"cz", "de", 5}, {"ch", "de", 1}, {"UK", "de", 1}};
    for (const auto& c : cases)
        EXPECT_EQ(GetMTVServer(QString::fromUtf8(c.home), QString::fromUtf8(c.language)), c.code)
            << c.home << "/" << c.language;
}

TEST(Playback, MtvAddressRewriting) {
    const QStringList sites{QStringLiteral("mtv-de.localhost"), QStringLiteral("mtv-int.localhost"),
                            QStringLiteral("mtv-uk.localhost"), QStringLiteral("mtv-au.localhost"),
                            QStringLiteral("mtv-tr.localhost"), QStringLiteral("mtv-cz.localhost")};
    const QString address = QStringLiteral(
        "http://m.localhost/p?uri=MGID:UMA:VIDEO:MTV-DE.LOCALHOST:7&b=mgid:uma:video:mtv-de.localhost:8");
    EXPECT_EQ(GetMTVServer(address, 0, sites), address);
    // Index 2 replaces both mtv-de references with mtv-uk and writes the prefix in lower case;
    // index 0 returns the address unchanged, and a reference to mtv-int is left as it is even with
    // index 5.
    EXPECT_EQ(GetMTVServer(address, 2, sites),
              QStringLiteral("http://m.localhost/"
                             "p?uri=mgid:uma:video:mtv-uk.localhost:7&b=mgid:uma:video:mtv-uk.localhost:8"));
    EXPECT_EQ(GetMTVServer(QStringLiteral("http://m/p?uri=mgid:uma:video:mtv-int.localhost:7"), 5, sites),
              QStringLiteral("http://m/p?uri=mgid:uma:video:mtv-int.localhost:7"));
}

TEST(Playback, OnlyWebAddressesAreHandedToTheSystem) {
    const struct {
        const char* address;
        bool safe;
    } cases[] = {{"http://x.localhost/a", true},     {"HTTPS://x.localhost/", true},
                 {"file:///etc/passwd", false},      {"javascript:alert(1)", false},
                 {"/tmp/file.html", false},          {"", false},
                 {"http:///nohost", false},          {"ftp://x.localhost/", false},
                 {"smb://x.localhost/share", false}, {" http://x.localhost/ ", true}};
    for (const auto& c : cases)
        EXPECT_EQ(isSafeToOpenExternally(QString::fromUtf8(c.address)), c.safe) << c.address;
}

} // namespace
} // namespace lumaro
