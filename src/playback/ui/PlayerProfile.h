#pragma once

#include <QString>

class QWebEngineProfile;

namespace lumaro {

// The folder the player views keep cookies, site storage and the HTTP cache in, from the next
// playerProfile() call on; without one the profile keeps everything in memory.
void setPlayerProfileFolder(const QString& folder);

// The user agent of the player profile: set on the current folder's profile if it exists, else on the
// profile when it is made (making it would start the web engine).
void setPlayerUserAgent(const QString& agent);

// The one browser profile of the player views and the external window: media in pages play without a
// click, pages may go full screen. Persistent in the folder given last; one profile
// per folder for the life of the process.
QWebEngineProfile* playerProfile();

// The cache's upper bound in bytes.
inline constexpr int kPlayerCacheBytes = 128 * 1024 * 1024;

} // namespace lumaro
