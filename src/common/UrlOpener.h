#pragma once

#include "common/Dialogs.h"

#include <QString>

#include <functional>

namespace lumaro {

// Hands an address or a local file's path to the system, which opens it in the default application.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // False when nothing could be opened (no opener on the system, or it refused).
    virtual bool OpenURL(const QString& address) = 0;
};

// The message when nothing opened; the address follows it on its own line.
inline constexpr const char* kCannotOpenAddress =
    "Die Adresse konnte nicht im Standardprogramm geöffnet werden. Bitte öffne sie selbst:";

// Opens an address; when nothing opens, an error names the address. translate gives the message in the
// working language (may be empty: German). True when the address was handed on.
inline bool openOrTell(UrlOpener& opener, Dialogs* dialogs, const QString& address,
                       const std::function<QString(const QString&)>& translate = {}) {
    if (opener.OpenURL(address))
        return true;
    if (dialogs) {
        const QString text = QString::fromUtf8(kCannotOpenAddress);
        dialogs->showError((translate ? translate(text) : text) + QStringLiteral("\n\n") + address);
    }
    return false;
}

} // namespace lumaro
