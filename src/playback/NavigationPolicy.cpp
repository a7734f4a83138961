/*
 * Decides how the player views treat navigations and finished loads, and builds the addresses they
 * load. Each decision is a pure function of an address and an AddressMarkers set, which
 * fromBuildSettings fills from the build settings. Marker matching goes through containsNonEmpty,
 * so an unset marker never matches. decideNavigation applies numbered rules in order, and the
 * first that matches wins. planCompletion reuses NeedRepaintBugTimer and externalStartsAnalysis to
 * say what follows a load. Most comparisons use lower-cased text; the wait page and TV portal
 * marker are matched against the raw address.
 */
#include "playback/NavigationPolicy.h"

#include "common/Helpers.h"
#include "common/UrlOpener.h"
#include "settings/BuildSettings.h"

#include <QUrl>

namespace lumaro {

// Run when planCompletion sets restyle: it blackens the page background and empties each element
// of class "navcontainer", setting its height to 15px.
const char* const kTvPortalRestyleScript =
    "document.body.style.backgroundColor = \"black\"; if (document.getElementsByClassName){  x = "
    "document.getElementsByClassName(\"navcontainer\");  for (var i = 0; i < x.length; i++)  {    var y = "
    "x[i];    y.innerHTML=\"\";    y.style.height=\"15px\";  };}";

// Yields the page's whole markup; pageNeedsOverlayClosers is the function that inspects that
// markup.
const char* const kPageTextQuery = "document.getElementsByTagName('html')[0].innerHTML";

namespace {

// QString::contains is true for an empty marker, so without the empty check an unset setting would
// match every address.
bool containsNonEmpty(const QString& text, const QString& marker) {
    return !marker.isEmpty() && text.contains(marker);
}

} // namespace

AddressMarkers AddressMarkers::fromBuildSettings() {
    AddressMarkers m;
    m.appHostBase = BuildSettings::appHostBase();
    m.waitPage = m.appHostBase + QStringLiteral("wait.php");
    m.relayAdMarker = BuildSettings::relayAdMarker();
    m.livePortalPrefix = BuildSettings::livePortalPrefix();
    m.adHost = BuildSettings::adHost();
    m.flashPlayerPages = BuildSettings::flashPlayerPages();
    m.ownerMarkers = BuildSettings::ownerMarkers();
    m.relayApiMarker = BuildSettings::relayApiMarker();
    m.relaySite = BuildSettings::relaySite();
    m.livePortalWord = BuildSettings::livePortalWord();
    m.tvPortalMarker = BuildSettings::tvPortalMarker();
    return m;
}

// The words are substring matches on lower-cased text, checked in this order. "INTERNAL:Help"
// gives HelpFile, while "internal:foo" gives None.
InternalCommand internalCommandFor(const QString& address) {
    const QString lower = lowerText(address);
    if (lower.contains(QLatin1String("internal:epg")))
        return InternalCommand::EPG;
    if (lower.contains(QLatin1String("internal:about")))
        return InternalCommand::About;
    if (lower.contains(QLatin1String("internal:help")))
        return InternalCommand::HelpFile;
    if (lower.contains(QLatin1String("internal:import")))
        return InternalCommand::Import;
    return InternalCommand::None;
}

bool IsOwnerURL(const QString& Source, const QStringList& ownerMarkers) {
    // Both the source and each marker are lower-cased, so case never matters; empty markers are
    // skipped.
    const QString lower = lowerText(Source);
    for (const QString& marker : ownerMarkers)
        if (containsNonEmpty(lower, lowerText(marker)))
            return true;
    return false;
}

bool IsOwnerURL(const QString& Source) {
    return IsOwnerURL(Source, BuildSettings::ownerMarkers());
}

// Example: a TV view with tag 0 going to "Internal:About" contains "internal:" in lower case, so
// rule 4 refuses it with RunCommand and About. The external window never takes rules 1, 2 or 4.
// Because rule 6 comes before rule 9, a reload of an application host page is refused.
NavigationDecision decideNavigation(PlayerView view, int tag, const QString& address, NavigationType type,
                                    const AddressMarkers& m) {
    const bool external = view == PlayerView::External;
    const bool tv = view == PlayerView::TV;
    const QString lower = lowerText(address);
    auto decided = [](bool allow, int rule, NavigationAction action = NavigationAction::None) {
        NavigationDecision d;
        d.allow = allow;
        d.rule = rule;
        d.action = action;
        return d;
    };

    // 1, 2: the program's own loads.
    if (!external && tag == 1)
        return decided(true, 1);
    // The wait page is matched on the raw address, case-sensitively.
    if (!external && containsNonEmpty(address, m.waitPage))
        return decided(true, 2);
    // 3: the relay's advertising pages and the live portal.
    if ((tv || external) &&
        (containsNonEmpty(lower, m.relayAdMarker) || containsNonEmpty(lower, m.livePortalPrefix)))
        return decided(false, 3);
    // 4: internal commands.
    if (!external && lower.contains(QLatin1String("internal:"))) {
        // An "internal:" address is always refused, even when the word names no command and the
        // command stays None.
        NavigationDecision d = decided(false, 4, NavigationAction::RunCommand);
        d.command = internalCommandFor(lower);
        return d;
    }
    // 5: a station that does not send.
    if (tv && (containsNonEmpty(lower, m.adHost) || lower.contains(QLatin1String("nomouseevent=1"))))
        return decided(false, 5, NavigationAction::EndStation);
    if (external && containsNonEmpty(lower, m.adHost))
        return decided(false, 5, NavigationAction::ShowNotSending);
    // 6: no history moves and no reloads.
    if (type == NavigationType::BackForward || type == NavigationType::Reload)
        return decided(false, 6);
    // 7: forms.
    if (type == NavigationType::FormSubmitted || type == NavigationType::FormResubmitted)
        return decided(true, 7);
    // 8, 9: empty pages and the application host.
    if (lower == QLatin1String("about:blank"))
        return decided(true, 8);
    if (!m.appHostBase.isEmpty() && lowerText(address.left(m.appHostBase.size())) == lowerText(m.appHostBase))
        return decided(true, 9);
    // 10: Flash Player download pages.
    for (const QString& page : m.flashPlayerPages)
        if (containsNonEmpty(lower, lowerText(page)))
            return decided(false, 10, NavigationAction::OpenExternally);
    // 11: the maker's "go" links.
    if (IsOwnerURL(address, m.ownerMarkers) && lower.contains(QLatin1String("://go.")))
        return decided(false, 11, NavigationAction::OpenExternally);
    // Whatever no rule caught is allowed; 12 is also the struct's default rule.
    return decided(true, 12);
}

bool disablesListBeforeNavigate(bool appStarted, int tag, const QString& address, const AddressMarkers& m) {
    // These are the same conditions under which planCompletion, for a non-external view, goes on
    // to enable the list again. The program's own loads (tag 1) and the wait page therefore leave
    // the list alone.
    return appStarted && tag != 1 && !containsNonEmpty(address, m.waitPage);
}

bool NeedRepaintBugTimer(const QString& URL, const AddressMarkers& m) {
    const QString lower = lowerText(URL);
    // Any one marker or either of the two fixed words is enough.
    return containsNonEmpty(lower, m.relayApiMarker) || containsNonEmpty(lower, m.relaySite) ||
           containsNonEmpty(lower, m.livePortalWord) || lower.contains(QLatin1String("goflash=1")) ||
           lower.contains(QLatin1String("mgid:uma:video"));
}

bool externalStartsAnalysis(const QString& address, int analysisTimerTag, const AddressMarkers& m) {
    const QString lower = lowerText(address);
    // Only the relay API marker and the relay site count here, not the live portal word that
    // NeedRepaintBugTimer also accepts.
    return analysisTimerTag == 0 &&
           (containsNonEmpty(lower, m.relayApiMarker) || containsNonEmpty(lower, m.relaySite));
}

// Example: a TV view after start-up, tag 0, a relay page, own page shown, analysisTimerTag 0. The
// plan is handled, enables the list, sets the strip shown (unless the address is the idle page),
// starts the repaint timer, and starts analysis.
CompletionPlan planCompletion(PlayerView view, const QString& address, bool appStarted, int tag,
                              const QString& idlePage, bool ownPageShown, int analysisTimerTag,
                              const AddressMarkers& m) {
    CompletionPlan plan;
    if (view == PlayerView::External || !appStarted || tag == 1 || containsNonEmpty(address, m.waitPage))
        return plan;
    plan.handled = true;
    plan.enableList = true;
    // The webcam view never touches the control strip.
    if (view != PlayerView::Webcam) {
        plan.setStrip = true;
        // The strip hides when the view returns to the idle page; the comparison ignores case.
        plan.showStrip = lowerText(address) != lowerText(idlePage);
    }
    // Without the program's own page shown, only the list and the strip are dealt with.
    if (!ownPageShown)
        return plan;
    plan.startRepaint = NeedRepaintBugTimer(address, m);
    if (view == PlayerView::TV) {
        plan.startAnalysis = externalStartsAnalysis(address, analysisTimerTag, m);
        plan.restyle = containsNonEmpty(address, m.tvPortalMarker);
    }
    return plan;
}

bool pageNeedsOverlayClosers(const QString& markup, const AddressMarkers& m) {
    // Only the markup is lower-cased; the marker is used as stored.
    return containsNonEmpty(lowerText(markup), m.relayAdMarker);
}

bool asksForNewWindow(const QString& address) {
    // This is case-sensitive and only counts as a query parameter introduced by "?" or "&".
    return address.contains(QLatin1String("?target=_blank")) ||
           address.contains(QLatin1String("&target=_blank"));
}

QString mediaLinkAddress(const QString& scriptUrl, const QString& name, const QString& address) {
    // Name and address are encoded so that their own "&" and "=" cannot split the query; they are
    // joined to scriptUrl with "&" directly.
    return scriptUrl + QStringLiteral("&goname=") + HTTPEncode(name) + QStringLiteral("&gourl=") +
           HTTPEncode(address);
}

QString waitPageAddress(const QString& appHostBase, const QString& module, const QString& language) {
    QString address = appHostBase + QStringLiteral("wait.php?module=") + module;
    // An empty or "de" language adds no lng parameter; any other language is encoded and appended.
    if (!language.isEmpty() && language != u"de")
        address += QStringLiteral("&lng=") + HTTPEncode(language);
    return address;
}

// The lookup is case-sensitive: an empty home gives "de" or "en" from the working language. An
// unknown code such as "fr", or "DE", falls back to 1, the same as "en".
int GetMTVServer(const QString& home, const QString& workingLanguage) {
    QString code = home;
    if (code.isEmpty())
        code = workingLanguage == QLatin1String("de") ? QStringLiteral("de") : QStringLiteral("en");
    static const char* const codes[] = {"de", "en", "uk", "au", "tr", "cz"};
    for (int i = 0; i < 6; ++i)
        if (code == QLatin1String(codes[i]))
            return i;
    return 1;
}

QString GetMTVServer(const QString& address, int siteCode, const QStringList& sites) {
    // Code 0 is the German site itself, and out-of-range codes also leave the address unchanged.
    if (siteCode <= 0 || siteCode >= sites.size() || sites.isEmpty())
        return address;
    const QString prefix = QStringLiteral("mgid:uma:video:");
    const QString from = prefix + sites.at(0);
    const QString to = prefix + sites.at(siteCode);
    QString out = address;
    // Example: code 2 replaces each "mgid:uma:video:" + sites[0] with "mgid:uma:video:" +
    // sites[2].
    out.replace(from, to, Qt::CaseInsensitive);
    return out;
}

bool isSafeToOpenExternally(const QString& address) {
    // Whether an address passes is decided entirely by checkedWebAddress.
    return checkedWebAddress(address).has_value();
}

} // namespace lumaro
