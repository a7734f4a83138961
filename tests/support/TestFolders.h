#pragma once

#include "settings/SettingsStore.h"

#include <QDir>
#include <QString>

namespace lumaro::test {

// The program's file locations below a folder of the test's: the executable in bin/, the home folder
// home/ (made here) and the application data in support/.
inline FileLocations locationsBelow(const QString& folder) {
    FileLocations l;
    l.executablePath = folder + QStringLiteral("/bin/LumaroMac");
    l.home = folder + QStringLiteral("/home");
    l.appSupport = folder + QStringLiteral("/support");
    QDir().mkpath(l.home);
    return l;
}

} // namespace lumaro::test
