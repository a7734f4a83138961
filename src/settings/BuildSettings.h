#pragma once

#include <QString>
#include <QStringList>

namespace lumaro {

// Values fixed when the program is built (see cmake/BuildSettings.cmake). Each can be overridden at run
// time by the environment variable LUMARO_<NAME>; lists are separated by "|" there.
namespace BuildSettings {

// The raw value of a setting by name ("SCRIPTS_URL", ...); empty for an unknown name.
QString value(const char* name);
QStringList list(const char* name);
// Forget cached values so that changed environment variables take effect (tests).
void reload();

QString programVersion();  // "11.16.11.26"
int programMajorVersion(); // 11

QString scriptsUrl();  // ends with "/"
QString appHost();     // host[:port]
QString appHostBase(); // "http://" + appHost + "/"
QString versionScript();
QString guestUser();
QString makerUrl();
QString copyrightLine();
int scrambleKey();

// The host with the application host's port appended (none when that port is 80 or absent), as it
// appears in addresses served by the project's own service.
QString hostWithPort(const QString& host);

QStringList tvStreamMarkers();   // seven host markers, then "_manifest.f4m"
QStringList musicVideoMarkers(); // seven page prefixes
QStringList mtvMediaIdMarkers(); // seven "mgid:uma:video:<host>" markers
QStringList ownerMarkers();      // fourteen words

QString relayAdMarker();  // relay host + "/api/ads/"
QString relayApiMarker(); // relay host + "/api"
QString relaySite();
QString livePortalPrefix(); // "http://www." + portal + "."
QString livePortalWord();
QString adHost();
QStringList flashPlayerPages(); // download site root, maker's /go/getflashplayer
QString tvPortalMarker();       // first label + "."

} // namespace BuildSettings
} // namespace lumaro
