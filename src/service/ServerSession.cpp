#include "service/ServerSession.h"

#include "common/Helpers.h"
#include "service/ApiText.h"
#include "settings/BuildSettings.h"

#include <QDateTime>
#include <QLoggingCategory>

namespace lumaro {

Q_LOGGING_CATEGORY(lcService, "lumaro.service", QtWarningMsg)

namespace {

const char* const kFormMain = "frmMain";
const char* const kNewVersion = "Es ist eine neue Version verfügbar.";
const char* const kLoadNewVersion = "Möchtest Du die neue Version jetzt laden?";
const char* const kUpToDate = "Du hast die aktuellste Version installiert.";
const char* const kSessionEnded =
    "Deine Lumaro Sitzung wurde beendet. Dies passiert zum Beispiel, wenn Du Dich "
    "an anderer Stelle angemeldet hast.";
const char* const kMaintenance =
    "Derzeit werden Wartungsarbeiten am System durchgeführt, bitte versuche es zu "
    "einem späteren Zeitpunkt erneut.";
const char* const kLoginFailed =
    "Du konntest nicht angemeldet werden. Stell sicher, dass Du mit dem Internet "
    "verbunden bist und starte das Programm neu.";

constexpr quint32 kSwidBound = 2147483647u;

} // namespace

SessionConfig SessionConfig::fromBuildSettings() {
    SessionConfig c;
    c.scriptsServer = BuildSettings::scriptsUrl();
    c.appHostBase = BuildSettings::appHostBase();
    c.versionScript = BuildSettings::versionScript();
    c.guestUser = BuildSettings::guestUser();
    c.makerUrl = BuildSettings::makerUrl();
    return c;
}

ServerSession::ServerSession(SessionServices services, SessionConfig config)
    : m_services(std::move(services)), m_config(std::move(config)),
      m_random(QRandomGenerator::securelySeeded()), m_scripts(m_config.scriptsServer) {
    setWelcomePages();
}

QString ServerSession::tr(const QString& text) const {
    if (!m_services.translate)
        return text;
    return m_services.translate(QString::fromLatin1(kFormMain), text);
}

QString ServerSession::httpUserAgent() const {
    return QStringLiteral("LumaroMac ") + BuildSettings::programVersion() + QStringLiteral("; ") +
           m_config.makerUrl;
}

QString ServerSession::webViewUserAgent() const {
    return QStringLiteral("Mozilla/5.0 (Macintosh; Intel Mac OS X 10_8_4; LumaroMac; ") + m_config.makerUrl +
           QStringLiteral(") AppleWebKit/536.30.1 (KHTML, like Gecko)");
}

void ServerSession::SetHTTPAgent() {
    m_services.http->setUserAgent(httpUserAgent());
    m_services.http->setTimeouts(kRequestTimeoutMs, kRequestTimeoutMs);
}

QString ServerSession::CreateSWID() {
    const QString stored =
        trimText(m_services.readGlobal(QStringLiteral("Application"), QStringLiteral("SWID")));
    if (!stored.isEmpty())
        return stored;
    if (m_random.bounded(kSwidBound) == 0)
        m_random.seed(quint32(QDateTime::currentMSecsSinceEpoch()));
    const QString id = QString::number(m_random.bounded(kSwidBound));
    m_services.writeGlobal(QStringLiteral("Application"), QStringLiteral("SWID"), id);
    return id;
}

QString ServerSession::BuildOptURL() {
    QString opt = QStringLiteral("&version=") + BuildSettings::programVersion();
    if (!m_sessionId.isEmpty())
        opt += QStringLiteral("&sid=") + encodeAddressValue(m_sessionId);
    opt += QStringLiteral("&lang=") + encodeAddressValue(m_services.workingLanguage());
    opt += QStringLiteral("&swid=") + encodeAddressValue(CreateSWID());
    return opt;
}

QString ServerSession::BuildScriptURL(const QString& Action) {
    QString url = m_scripts + QStringLiteral("linkmaster.php?prg=lumaro11&plattform=mac") + BuildOptURL();
    if (!Action.isEmpty())
        url += QStringLiteral("&action=") + Action;
    return url;
}

QString ServerSession::SendToAPIServer(const QString& Command, const QString& Data, bool AnswerIsEncrypted) {
    QString result;
    const bool retryable = isRetryableRequest(Command);
    HttpClient& http = *m_services.http;
    http.setTimeouts(kRequestTimeoutMs, kRequestTimeoutMs);
    QString address = BuildScriptURL(QStringLiteral("lumaro_api")) + QStringLiteral("&request=") + Command;
    if (!Data.isEmpty())
        address += QStringLiteral("&data=") + Data;

    QByteArray body = http.get(address);
    qCDebug(lcService) << "GET" << redactAddress(address) << "status" << http.lastStatus() << "bytes"
                       << body.size();
    if (body.isEmpty() && retryable) {
        body = http.get(address);
        qCDebug(lcService) << "retry" << redactAddress(address) << "status" << http.lastStatus() << "bytes"
                           << body.size();
    }
    if (AnswerIsEncrypted)
        result = base64Decode8Bit(body).value_or(QString());
    else
        result = QString::fromUtf8(body);

    if (http.lastStatus() == 401 && retryable)
        m_sessionId.clear();
    return result;
}

QString ServerSession::ParseAPIServerResult(const QString& ResultString) {
    QString result = ResultString;
    if (ResultString == QLatin1String("goodbye"))
        m_sessionId.clear();
    if (ResultString.contains(u'|')) {
        const QString first = trimText(strTokenAt(ResultString, u'|', 0));
        const QString second = trimText(strTokenAt(ResultString, u'|', 1));
        result = first;
        if (first == QLatin1String("welcome") && second.startsWith(QLatin1String("sid=")))
            m_sessionId = second.mid(4);
    }
    return result;
}

void ServerSession::RequestServerList() {
    const QString answer = lowerText(SendToAPIServer(QStringLiteral("serverlist"), QString(), true));
    m_scripts =
        applyServerList(answer, m_scripts, [this](int n) { return int(m_random.bounded(quint32(n))); });
}

ServerSession::LoginResult ServerSession::Login() {
    const QString user = m_config.guestUser;
    const QString password = QString::fromLatin1(base64Encode8Bit(user));
    const QString data = BuildOptURL() + QStringLiteral("&username=") + HTTPEncode(user) +
                         QStringLiteral("&password=") + HTTPEncode(password);
    const QString answer = lowerText(SendToAPIServer(QStringLiteral("loginprog"), data, true));
    if (answer.left(7) == QLatin1String("welcome"))
        ParseAPIServerResult(answer);
    if (answer.mid(10) == QLatin1String("maintenance"))
        return LoginResult::Maintenance;
    return m_sessionId.isEmpty() ? LoginResult::Failed : LoginResult::LoggedIn;
}

QString ServerSession::loginFailureMessage(LoginResult result) const {
    switch (result) {
    case LoginResult::Maintenance:
        return tr(QString::fromUtf8(kMaintenance));
    case LoginResult::Failed:
        return tr(QString::fromUtf8(kLoginFailed));
    case LoginResult::LoggedIn:
        break;
    }
    return {};
}

QString ServerSession::welcomePage(const QString& module) const {
    QString page = m_config.appHostBase + QStringLiteral("welcome.php");
    if (m_sessionId.isEmpty())
        return page;
    return page + QStringLiteral("?sid=") + encodeAddressValue(m_sessionId) + QStringLiteral("&module=") +
           module + QStringLiteral("&lng=") + encodeAddressValue(m_services.workingLanguage());
}

void ServerSession::setWelcomePages() {
    m_nullTv = welcomePage(QStringLiteral("tv"));
    m_nullWebcam = welcomePage(QStringLiteral("webcam"));
    m_nullNews = welcomePage(QStringLiteral("news"));
    m_nullMusic = welcomePage(QStringLiteral("music"));
}

void ServerSession::StartSession() {
    m_lastKeepAliveCheck = now();
    setWelcomePages();
    const QString home = SendToAPIServer(QStringLiteral("homecountry"), QString(), true);
    m_services.writeLocal(QStringLiteral("Settings"), QStringLiteral("Home"), home);
}

bool ServerSession::IsSIDAlive(bool Silent) {
    if (ticksElapsed(now(), m_lastKeepAliveCheck) < kKeepAliveThresholdMs)
        return true;
    ParseAPIServerResult(SendToAPIServer(QStringLiteral("keepalive"), QString(), false));
    const bool alive = !m_sessionId.isEmpty();
    if (alive)
        m_lastKeepAliveCheck = now();
    else if (!Silent)
        m_services.dialogs->showError(tr(QString::fromUtf8(kSessionEnded)));
    return alive;
}

void ServerSession::Logout() {
    if (m_sessionId.isEmpty())
        return;
    ParseAPIServerResult(SendToAPIServer(QStringLiteral("logoutprog"), QString(), false));
}

bool ServerSession::askToLoadNewVersion() {
    const QString question =
        tr(QString::fromUtf8(kNewVersion)) + QStringLiteral("\r\n") + tr(QString::fromUtf8(kLoadNewVersion));
    if (!m_services.dialogs->confirm(question))
        return false;
    openWebAddress(*m_services.urlOpener, BuildScriptURL(QStringLiteral("lumaro_updatelist")));
    return true;
}

ServerSession::UpdateCheck ServerSession::CheckUpdates(bool Silent,
                                                       const std::function<void(bool)>& setSplashVisible) {
    UpdateCheck check;
    HttpClient& http = *m_services.http;
    http.setTimeouts(kRequestTimeoutMs, kRequestTimeoutMs);
    const QString address =
        m_scripts + m_config.versionScript + QStringLiteral("?prg=lumaro11&plattform=mac") + BuildOptURL();
    const QString answer = QString::fromUtf8(http.get(address));
    qCDebug(lcService) << "GET" << redactAddress(address) << "status" << http.lastStatus();
    check.newerVersion = versionAnswerIsNewer(answer);
    if (Silent)
        return check;

    if (check.newerVersion) {
        if (setSplashVisible)
            setSplashVisible(false);
        if (askToLoadNewVersion()) {
            check.mustExit = true;
        } else if (setSplashVisible) {
            setSplashVisible(true);
        }
    } else {
        m_services.dialogs->showInformation(tr(QString::fromUtf8(kUpToDate)));
    }
    return check;
}

} // namespace lumaro
