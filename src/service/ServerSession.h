#pragma once

#include "common/Category.h"
#include "common/Clock.h"
#include "common/Dialogs.h"
#include "common/UrlOpener.h"
#include "service/HttpRequester.h"

#include <QRandomGenerator>
#include <QString>

#include <array>
#include <functional>

namespace lumaro {

// What the session needs from the rest of the program. Every member must be set except translate (German
// texts stay) and setSplashVisible (no splash).
struct SessionServices {
    HttpRequester* http = nullptr;
    Dialogs* dialogs = nullptr;
    UrlOpener* urlOpener = nullptr;
    const Clock* clock = nullptr;
    // The two-letter working language ("de", "en", ...).
    std::function<QString()> workingLanguage;
    // Translation of a German text for a form name ("frmMain").
    std::function<QString(const QString& formName, const QString& text)> translate;
    // The global settings file (read with default ""), and the local one.
    std::function<QString(const QString& section, const QString& name)> readGlobal;
    std::function<void(const QString& section, const QString& name, const QString& value)> writeGlobal;
    std::function<void(const QString& section, const QString& name, const QString& value)> writeLocal;
};

// Values of the build that the session uses; tests point them at their own service.
struct SessionConfig {
    QString scriptsServer; // default base URL of the scripts server, ends with "/"
    QString appHostBase;   // "http://host[:port]/" of welcome.php
    QString versionScript; // path of the version query on the scripts server
    QString guestUser;
    QString makerUrl;
    static SessionConfig fromBuildSettings();
};

// The session of the main window with the web service: addresses, API requests, server list, login,
// welcome pages, session checks, logout and the program update check. Requests answer later: each
// operation takes the continuation that receives its result (never called when the request was
// cancelled or the session is gone).
class ServerSession {
public:
    enum class LoginResult { LoggedIn, Maintenance, Failed };
    struct UpdateCheck {
        bool newerVersion = false;
        bool mustExit = false; // the user chose to load the new version: HandleExit, then terminate
    };

    static constexpr quint32 kKeepAliveThresholdMs = 900000;
    static constexpr int kRequestTimeoutMs = 10000;
    // The logout at the end of the program waits this long at most.
    static constexpr int kLogoutTimeoutMs = 3000;

    ServerSession(SessionServices services, SessionConfig config = SessionConfig::fromBuildSettings());

    // The user agents: of the HTTP client, and of the web views (the window applies that one).
    QString httpUserAgent() const;
    QString webViewUserAgent() const;
    // User agent of the HTTP client.
    void SetHTTPAgent();

    const QString& Srv_Scripts() const { return m_scripts; }
    const QString& mySessionID() const { return m_sessionId; }
    quint32 LastKeepAliveCheck() const { return m_lastKeepAliveCheck; }
    // A category page's idle page: its welcome page as of the session's start.
    const QString& idlePage(Category c) const { return m_idlePages[std::size_t(c)]; }
    const QString& Null_Page_TV() const { return idlePage(Category::TV); }
    const QString& Null_Page_Webcam() const { return idlePage(Category::Webcam); }
    const QString& Null_Page_Zeitungen() const { return idlePage(Category::Zeitungen); }
    const QString& Null_Page_Musicvideo() const { return idlePage(Category::Musicvideo); }

    // Seeds the generator of installation ids and server choices (the program seeds once at start).
    void seedRandom(quint32 seed) { m_random.seed(seed); }

    QString CreateSWID();
    QString BuildOptURL();
    QString BuildScriptURL(const QString& Action);
    // The answer text, or empty on any failure.
    void SendToAPIServer(const QString& Command, const QString& Data, bool AnswerIsEncrypted,
                         std::function<void(const QString&)> done, int timeoutMs = kRequestTimeoutMs);
    QString ParseAPIServerResult(const QString& ResultString);

    // Start-up: the server list may replace Srv_Scripts.
    void RequestServerList(std::function<void()> done);
    // Start-up: the guest login.
    void Login(std::function<void(LoginResult)> done);
    // The translated message of a failed login (empty for LoggedIn).
    QString loginFailureMessage(LoginResult result) const;
    // Start-up after a login: keep-alive clock, welcome pages, home country under "Settings"/"Home".
    void StartSession(std::function<void()> done);
    // The welcome page of a module (a category's welcomeModule).
    QString welcomePage(const QString& module) const;

    // True at once while the last check is recent; otherwise after the keep-alive request.
    void IsSIDAlive(bool Silent, std::function<void(bool alive)> done);
    // The keep-alive timer's tick; mustEnd true when the program must end (HandleExit, then terminate).
    void KeepAliveTimerTick(std::function<void(bool mustEnd)> done) {
        IsSIDAlive(false, [done = std::move(done)](bool alive) { done(!alive); });
    }
    // Inside HandleExit: closes a held session (done at once without one).
    void Logout(std::function<void()> done, int timeoutMs = kLogoutTimeoutMs);

    // The version query; when not silent it also talks to the user. setSplashVisible hides and shows the
    // wait splash around the question.
    void CheckUpdates(bool Silent, std::function<void(UpdateCheck)> done,
                      std::function<void(bool)> setSplashVisible = {});
    // The question about a newer version; on Yes the update page opens in the system browser. Returns the
    // answer.
    bool askToLoadNewVersion();

private:
    QString tr(const QString& text) const;
    quint32 now() const { return m_services.clock->ticks(); }
    void setWelcomePages();

    SessionServices m_services;
    SessionConfig m_config;
    QRandomGenerator m_random;
    QString m_scripts;
    QString m_sessionId;
    quint32 m_lastKeepAliveCheck = 0;
    std::array<QString, kCategoryCount> m_idlePages;
    CallbackGuard m_guard;
};

} // namespace lumaro
