#include "playback/ui/PlayerProfile.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>

namespace lumaro {

namespace {

// Custom schemes must be known before the web engine starts.
void registerPlayerScheme() {
    QWebEngineUrlScheme scheme(kPlayerScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    // Secure, so pages of https streams may load the player's files.
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme);
    QWebEngineUrlScheme::registerScheme(scheme);
}
Q_COREAPP_STARTUP_FUNCTION(registerPlayerScheme)

// Serves the player's scripts and style sheet; nothing else.
class PlayerFilesHandler : public QWebEngineUrlSchemeHandler {
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

    void requestStarted(QWebEngineUrlRequestJob* job) override {
        static const struct {
            const char* name;
            const char* type;
        } files[] = {{"player.js", "text/javascript"},
                     {"player.css", "text/css"},
                     {"hls.min.js", "text/javascript"},
                     {"mpegts.js", "text/javascript"},
                     {"dash.all.min.js", "text/javascript"}};
        const QUrl url = job->requestUrl();
        if (url.host() != u"lib" || job->requestMethod() != "GET") {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        const QString path = url.path();
        for (const auto& f : files) {
            if (path != u'/' + QLatin1String(f.name))
                continue;
            QFile file(QStringLiteral(":/player/") + QLatin1String(f.name));
            if (!file.open(QIODevice::ReadOnly))
                break;
            auto* body = new QBuffer(job);
            body->setData(file.readAll());
            body->open(QIODevice::ReadOnly);
            job->reply(f.type, body);
            return;
        }
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    }
};

QString& profileFolder() {
    static QString folder;
    return folder;
}

// One profile per folder: a program start with another home (as in tests) gets its own.
QHash<QString, QWebEngineProfile*>& profilesByFolder() {
    static QHash<QString, QWebEngineProfile*> profiles;
    return profiles;
}

QString& userAgent() {
    static QString agent;
    return agent;
}

} // namespace

void setPlayerProfileFolder(const QString& folder) {
    profileFolder() = folder;
}

void setPlayerUserAgent(const QString& agent) {
    userAgent() = agent;
    if (QWebEngineProfile* existing = profilesByFolder().value(profileFolder()); existing && !agent.isEmpty())
        existing->setHttpUserAgent(agent);
}

QWebEngineProfile* playerProfile() {
    QHash<QString, QWebEngineProfile*>& profiles = profilesByFolder();
    const QString folder = profileFolder();
    if (QWebEngineProfile* known = profiles.value(folder))
        return known;
    QWebEngineProfile* profile = nullptr;
    if (folder.isEmpty()) {
        profile = new QWebEngineProfile(qApp);
    } else {
        QDir().mkpath(folder);
        profile = new QWebEngineProfile(QStringLiteral("player-%1").arg(profiles.size()), qApp);
        profile->setPersistentStoragePath(folder + QStringLiteral("/storage"));
        profile->setCachePath(folder + QStringLiteral("/cache"));
        profile->setHttpCacheType(QWebEngineProfile::DiskHttpCache);
        profile->setHttpCacheMaximumSize(kPlayerCacheBytes);
        // Session cookies too: consent and logins of sites that set them without a date survive a restart.
        profile->setPersistentCookiesPolicy(QWebEngineProfile::ForcePersistentCookies);
    }
    profiles.insert(folder, profile);
    if (!userAgent().isEmpty())
        profile->setHttpUserAgent(userAgent());
    QWebEngineSettings* s = profile->settings();
    s->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
    s->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, true);
    profile->installUrlSchemeHandler(kPlayerScheme, new PlayerFilesHandler(profile));
    return profile;
}

} // namespace lumaro
