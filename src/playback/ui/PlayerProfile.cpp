/*
 * Makes and caches the web engine profiles of the player views, one per folder, in function-local
 * statics. setPlayerProfileFolder picks the folder for later playerProfile() calls, and
 * playerProfile() makes that folder's profile on first request. The user agent is stored too: it
 * is set on the current folder's profile if that exists, and on each profile as it is made.
 */
#include "playback/ui/PlayerProfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

namespace lumaro {

namespace {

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
    // An empty agent is still stored but leaves an existing profile's agent unchanged.
    if (QWebEngineProfile* existing = profilesByFolder().value(profileFolder()); existing && !agent.isEmpty())
        existing->setHttpUserAgent(agent);
}

QWebEngineProfile* playerProfile() {
    QHash<QString, QWebEngineProfile*>& profiles = profilesByFolder();
    const QString folder = profileFolder();
    // A folder seen before gets the same profile back; profiles are parented to qApp and never
    // removed from the hash.
    if (QWebEngineProfile* known = profiles.value(folder))
        return known;
    QWebEngineProfile* profile = nullptr;
    if (folder.isEmpty()) {
        // An empty folder gives an off-the-record profile that keeps data in memory only.
        profile = new QWebEngineProfile(qApp);
    } else {
        QDir().mkpath(folder);
        // The storage name counts the profiles made so far, so with one already made (even the
        // in-memory one) the name is player-1.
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
    return profile;
}

} // namespace lumaro
