#pragma once

#include "common/Category.h"

#include <QString>
#include <QStringList>

namespace lumaro {

// The player views whose navigations the policy decides: one per category, in the categories' order, and
// the external window.
enum class PlayerView { TV, Zeitungen, Webcam, Musicvideo, External };
static_assert(int(PlayerView::External) == kCategoryCount);
inline constexpr PlayerView playerView(Category c) {
    return PlayerView(int(c));
}

// How a navigation came about, with the values the views report.
enum class NavigationType {
    LinkClicked = 0,
    FormSubmitted = 1,
    BackForward = 2,
    Reload = 3,
    FormResubmitted = 4,
    Other = 5
};

// The main window's actions that "internal:" addresses run.
enum class InternalCommand { None, EPG, About, HelpFile, Import };

// What the view's owner does besides allowing or refusing.
enum class NavigationAction {
    None,
    RunCommand,     // run `command`
    EndStation,     // TV: blank the view, tell the user, start CloseStationTimer
    ShowNotSending, // external window: tell the user, nothing else
    OpenExternally  // hand the address to the system browser
};

struct NavigationDecision {
    bool allow = true;
    NavigationAction action = NavigationAction::None;
    InternalCommand command = InternalCommand::None;
    int rule = 12; // the rule that decided (1 to 12)
};

// The addresses and words the player pages are compared with. Host markers are lower case.
struct AddressMarkers {
    QString appHostBase;      // "http://host[:port]/"
    QString waitPage;         // appHostBase + "wait.php", compared case-sensitively
    QString relayAdMarker;    // relay host + "/api/ads/"
    QString livePortalPrefix; // "http://www." + portal + "."
    QString adHost;
    QStringList flashPlayerPages;
    QStringList ownerMarkers;
    QString relayApiMarker; // relay host + "/api"
    QString relaySite;
    QString livePortalWord;
    QString tvPortalMarker; // first label of the TV portal's host + ".", compared case-sensitively

    static AddressMarkers fromBuildSettings();
};

// The dark page the views rest on while nothing else is shown.
inline constexpr const char* kBlankDarkPage = "<HTML><HEAD></HEAD><BODY bgcolor=\"#2F2F2F\"></BODY></HTML>";

// The command an "internal:" address runs (None for any other "internal:" address).
InternalCommand internalCommandFor(const QString& address);

// True when the address, lower-cased, contains one of the owner marker words.
bool IsOwnerURL(const QString& Source, const QStringList& ownerMarkers);
bool IsOwnerURL(const QString& Source);

// Decides a navigation of a player view. `tag` is the view's Tag (1 while the program loads markup).
NavigationDecision decideNavigation(PlayerView view, int tag, const QString& address, NavigationType type,
                                    const AddressMarkers& markers);

// Whether the station list is disabled just before a navigation that the view let through is loaded.
bool disablesListBeforeNavigate(bool appStarted, int tag, const QString& address,
                                const AddressMarkers& markers);

// What a view's completion leads to.
struct CompletionPlan {
    bool handled = false;    // false: nothing at all happens
    bool enableList = false; // enable the category's station list
    bool setStrip = false;   // show or hide the control strip...
    bool showStrip = false;  // ...shown when true
    bool startRepaint = false;
    bool startAnalysis = false;
    bool restyle = false;
};

// The repaint timer is needed for pages of the relay, the relay site, the live portal, Flash pages marked
// "goflash=1" and MTV media.
bool NeedRepaintBugTimer(const QString& URL, const AddressMarkers& markers);

CompletionPlan planCompletion(PlayerView view, const QString& address, bool appStarted, int tag,
                              const QString& idlePage, bool ownPageShown, int analysisTimerTag,
                              const AddressMarkers& markers);

// The external window starts its own analysis for relay pages while no pass runs.
bool externalStartsAnalysis(const QString& address, int analysisTimerTag, const AddressMarkers& markers);

// Whether a page's markup (as the page text query returns it) carries the relay ad marker.
bool pageNeedsOverlayClosers(const QString& markup, const AddressMarkers& markers);

// Entries whose address asks for a new window go to the system browser.
bool asksForNewWindow(const QString& address);

// The link-master address of an entry: the script address of "lumaro_medialink.v2" with the encoded
// name and address appended.
QString mediaLinkAddress(const QString& scriptUrl, const QString& name, const QString& address);

// The application host's wait page for a module ("tv", "news", "music"), in the working language (German
// asks with no language, as the service answers German by default).
QString waitPageAddress(const QString& appHostBase, const QString& module, const QString& language = {});

// The MTV site code (0 to 5) for a home country code; an empty code falls back to the working language.
int GetMTVServer(const QString& home, const QString& workingLanguage);
// The address with every German-site media id prefix (any letter case) replaced by the prefix of the
// site with the given code. `sites` holds the six site domains, the German one first.
QString GetMTVServer(const QString& address, int siteCode, const QStringList& sites);

// Addresses from the catalogue or from web pages are handed to the system only when they are http or
// https addresses.
bool isSafeToOpenExternally(const QString& address);

// The TV portal restyling script.
extern const char* const kTvPortalRestyleScript;
// The page text query.
extern const char* const kPageTextQuery;

} // namespace lumaro
