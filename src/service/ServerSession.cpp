/*
 * Keeps the program's session with the API server. Script addresses carry the version, session id,
 * language and a stored program id, and commands go through the injected requester. Login sets the
 * session id from a welcome answer; "goodbye" or a 401 on a retryable command clears it.
 * RequestServerList may replace the scripts server used by all later addresses. Every requester
 * callback is wrapped by m_guard, so none runs once the session is gone.
 */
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
    // Filled here without a session id; StartSession fills them again once an id may exist.
    setWelcomePages();
}

QString ServerSession::tr(const QString& text) const {
    // Without a translate service the text is returned unchanged; otherwise it is looked up under
    // kFormMain.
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
}

QString ServerSession::CreateSWID() {
    // A stored id is reused, so every address carries the same one; a new one is drawn and written
    // back only when none is stored.
    const QString stored =
        trimText(m_services.readGlobal(QStringLiteral("Application"), QStringLiteral("SWID")));
    if (!stored.isEmpty())
        return stored;
    if (m_random.bounded(kSwidBound) == 0)
        m_random.seed(quint32(m_services.clock->nowUtc().toMSecsSinceEpoch()));
    const QString id = QString::number(m_random.bounded(kSwidBound));
    m_services.writeGlobal(QStringLiteral("Application"), QStringLiteral("SWID"), id);
    return id;
}

QString ServerSession::BuildOptURL() {
    QString opt = QStringLiteral("&version=") + BuildSettings::programVersion();
    // sid is left out while no id is held; every value except the version goes through
    // encodeAddressValue.
    if (!m_sessionId.isEmpty())
        opt += QStringLiteral("&sid=") + encodeAddressValue(m_sessionId);
    opt += QStringLiteral("&lang=") + encodeAddressValue(m_services.workingLanguage());
    opt += QStringLiteral("&swid=") + encodeAddressValue(CreateSWID());
    return opt;
}

QString ServerSession::BuildScriptURL(const QString& Action) {
    QString url = m_scripts + QStringLiteral("linkmaster.php?prg=lumaro11&plattform=mac") + BuildOptURL();
    // Action is appended as given, not encoded.
    if (!Action.isEmpty())
        url += QStringLiteral("&action=") + Action;
    return url;
}

void ServerSession::SendToAPIServer(const QString& Command, const QString& Data, bool AnswerIsEncrypted,
                                    std::function<void(const QString&)> done, int timeoutMs) {
    const bool retryable = isRetryableRequest(Command);
    QString address = BuildScriptURL(QStringLiteral("lumaro_api")) + QStringLiteral("&request=") + Command;
    // Data is appended as given, so callers build it in address form themselves, as Login does.
    if (!Data.isEmpty())
        address += QStringLiteral("&data=") + Data;
    HttpRequest request;
    request.address = address;
    request.connectMs = timeoutMs;
    request.readMs = timeoutMs;

    auto finish = [this, retryable, AnswerIsEncrypted, done](const HttpReply& reply) {
        // An encrypted answer that is not valid Base64 becomes an empty string.
        const QString result = AnswerIsEncrypted ? base64Decode8Bit(reply.body).value_or(QString())
                                                 : QString::fromUtf8(reply.body);
        // The check sees the final reply, so after a retry it is the retry's status that counts.
        if (reply.status == 401 && retryable)
            m_sessionId.clear();
        if (done)
            done(result);
    };
    m_services.http->request(
        request, m_guard.wrap([this, request, retryable, finish](const HttpReply& reply) {
            qCDebug(lcService) << "GET" << redactAddress(request.address) << "status" << reply.status
                               << "bytes" << reply.body.size();
            // An empty body from a retryable command is asked for once more with the same request;
            // whatever the retry returns is passed on. Other commands finish on the first reply.
            if (!reply.body.isEmpty() || !retryable) {
                finish(reply);
                return;
            }
            m_services.http->request(request, m_guard.wrap([request, finish](const HttpReply& retry) {
                qCDebug(lcService) << "retry" << redactAddress(request.address) << "status" << retry.status
                                   << "bytes" << retry.body.size();
                finish(retry);
            }));
        }));
}

QString ServerSession::ParseAPIServerResult(const QString& ResultString) {
    QString result = ResultString;
    if (ResultString == QLatin1String("goodbye"))
        m_sessionId.clear();
    // "welcome | sid=42" returns "welcome" and sets the id to "42"; any other first field, or a
    // second field without "sid=", leaves the id alone.
    if (ResultString.contains(u'|')) {
        const QString first = trimText(strTokenAt(ResultString, u'|', 0));
        const QString second = trimText(strTokenAt(ResultString, u'|', 1));
        result = first;
        if (first == QLatin1String("welcome") && second.startsWith(QLatin1String("sid=")))
            m_sessionId = second.mid(4);
    }
    return result;
}

void ServerSession::RequestServerList(std::function<void()> done) {
    SendToAPIServer(QStringLiteral("serverlist"), QString(), true, [this, done](const QString& text) {
        // pick draws 0 to n - 1 from the session's generator; short or unusable answers keep the
        // current server.
        m_scripts = applyServerList(lowerText(text), m_scripts,
                                    [this](int n) { return int(m_random.bounded(quint32(n))); });
        if (done)
            done();
    });
}

void ServerSession::Login(std::function<void(LoginResult)> done) {
    const QString user = m_config.guestUser;
    // The password sent is the 8-bit Base64 form of the guest user name.
    const QString password = QString::fromLatin1(base64Encode8Bit(user));
    const QString data = BuildOptURL() + QStringLiteral("&username=") + HTTPEncode(user) +
                         QStringLiteral("&password=") + HTTPEncode(password);
    SendToAPIServer(QStringLiteral("loginprog"), data, true, [this, done](const QString& text) {
        const QString answer = lowerText(text);
        // Only answers starting with "welcome" are parsed, so an id held before survives another
        // answer; the result is LoggedIn exactly when an id is held afterwards.
        if (answer.left(7) == QLatin1String("welcome"))
            ParseAPIServerResult(answer);
        LoginResult result = m_sessionId.isEmpty() ? LoginResult::Failed : LoginResult::LoggedIn;
        // "welcome | maintenance" gives mid(10) == "maintenance", so Maintenance replaces the
        // Failed result the missing sid produced.
        if (answer.mid(10) == QLatin1String("maintenance"))
            result = LoginResult::Maintenance;
        if (done)
            done(result);
    });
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
    // Without a session id the page is the bare welcome.php address; with one, sid and language
    // are encoded, while module is appended as given.
    if (m_sessionId.isEmpty())
        return page;
    return page + QStringLiteral("?sid=") + encodeAddressValue(m_sessionId) + QStringLiteral("&module=") +
           module + QStringLiteral("&lng=") + encodeAddressValue(m_services.workingLanguage());
}

void ServerSession::setWelcomePages() {
    for (const CategoryInfo& c : kCategories)
        m_idlePages[std::size_t(c.category)] = welcomePage(QString::fromLatin1(c.welcomeModule));
}

void ServerSession::StartSession(std::function<void()> done) {
    // Resetting the check time makes IsSIDAlive answer true without a request for
    // kKeepAliveThresholdMs after the start.
    m_lastKeepAliveCheck = now();
    setWelcomePages();
    SendToAPIServer(QStringLiteral("homecountry"), QString(), true, [this, done](const QString& home) {
        m_services.writeLocal(QStringLiteral("Settings"), QStringLiteral("Home"), home);
        if (done)
            done();
    });
}

void ServerSession::IsSIDAlive(bool Silent, std::function<void(bool)> done) {
    // A check within kKeepAliveThresholdMs of the last successful one answers true at once and
    // sends nothing.
    if (ticksElapsed(now(), m_lastKeepAliveCheck) < kKeepAliveThresholdMs) {
        if (done)
            done(true);
        return;
    }
    SendToAPIServer(QStringLiteral("keepalive"), QString(), false,
                    [this, Silent, done](const QString& answer) {
                        ParseAPIServerResult(answer);
                        // Alive only while an id survives parsing and the 401 rule. Only a
                        // successful check moves the check time forward, and Silent suppresses the
                        // error dialog.
                        const bool alive = !m_sessionId.isEmpty();
                        if (alive)
                            m_lastKeepAliveCheck = now();
                        else if (!Silent)
                            m_services.dialogs->showError(tr(QString::fromUtf8(kSessionEnded)));
                        if (done)
                            done(alive);
                    });
}

void ServerSession::Logout(std::function<void()> done, int timeoutMs) {
    // Without a session there is nothing to end: done runs at once and nothing is sent.
    if (m_sessionId.isEmpty()) {
        if (done)
            done();
        return;
    }
    // timeoutMs bounds the wait, for example during shutdown; a "goodbye" answer clears the id.
    SendToAPIServer(
        QStringLiteral("logoutprog"), QString(), false,
        [this, done](const QString& answer) {
            ParseAPIServerResult(answer);
            if (done)
                done();
        },
        timeoutMs);
}

bool ServerSession::askToLoadNewVersion() {
    const QString question =
        tr(QString::fromUtf8(kNewVersion)) + QStringLiteral("\r\n") + tr(QString::fromUtf8(kLoadNewVersion));
    if (!m_services.dialogs->confirm(question))
        return false;
    // true once the user agreed, whatever openOrTell does with the update-list address.
    openOrTell(*m_services.urlOpener, m_services.dialogs, BuildScriptURL(QStringLiteral("lumaro_updatelist")),
               [this](const QString& t) { return tr(t); });
    return true;
}

void ServerSession::CheckUpdates(bool Silent, std::function<void(UpdateCheck)> done,
                                 std::function<void(bool)> setSplashVisible) {
    HttpRequest request;
    // The version script sits directly on the scripts server, not behind linkmaster.php, and its
    // reply is never retried.
    request.address =
        m_scripts + m_config.versionScript + QStringLiteral("?prg=lumaro11&plattform=mac") + BuildOptURL();
    request.connectMs = kRequestTimeoutMs;
    request.readMs = kRequestTimeoutMs;
    m_services.http->request(
        request, m_guard.wrap([this, Silent, done, setSplashVisible, request](const HttpReply& reply) {
            qCDebug(lcService) << "GET" << redactAddress(request.address) << "status" << reply.status;
            UpdateCheck check;
            check.newerVersion = versionAnswerIsNewer(QString::fromUtf8(reply.body));
            if (!Silent) {
                if (check.newerVersion) {
                    // The splash stays hidden while the question is open and returns only if the
                    // user declines; accepting sets mustExit instead.
                    if (setSplashVisible)
                        setSplashVisible(false);
                    if (askToLoadNewVersion())
                        check.mustExit = true;
                    else if (setSplashVisible)
                        setSplashVisible(true);
                } else {
                    // Silent checks show neither the question nor this note; done still receives
                    // the result.
                    m_services.dialogs->showInformation(tr(QString::fromUtf8(kUpToDate)));
                }
            }
            if (done)
                done(check);
        }));
}

} // namespace lumaro
