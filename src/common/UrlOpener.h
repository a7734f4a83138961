#pragma once

#include "common/Dialogs.h"

#include <QString>

#include <functional>
#include <optional>

namespace lumaro {

// Hands an address or a local file's path to the system, which opens it in the default application.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // False when nothing could be opened (no opener on the system, or it refused).
    virtual bool OpenURL(const QString& address) = 0;
};

// The one form of a web address from outside that may be handed to the system: spaces and controls at
// the ends removed, an http or https address with a host, fully percent-encoded (no spaces, controls or
// non-ASCII characters remain). Nothing for anything else.
std::optional<QString> checkedWebAddress(const QString& address);

// Opens the checked form of the address, the very value that was checked; false (nothing opened) when
// it is no web address.
bool openWebAddress(UrlOpener& opener, const QString& address);

// The message when nothing opened; the address follows it on its own line.
inline constexpr const char* kCannotOpenAddress =
    "Die Adresse konnte nicht im Standardprogramm geöffnet werden. Bitte öffne sie selbst:";

// Opens an address or a local file; when nothing opens, an error names the address. translate gives the
// message in the working language (may be empty: German). True when the address was handed on.
inline bool openOrTell(UrlOpener& opener, Dialogs* dialogs, const QString& address,
                       const std::function<QString(const QString&)>& translate = {}) {
    // A web address goes on in its checked form; anything else (a local file) as it is, for the opener
    // to accept or refuse.
    const std::optional<QString> web = checkedWebAddress(address);
    if (opener.OpenURL(web ? *web : address))
        return true;
    if (dialogs) {
        const QString text = QString::fromUtf8(kCannotOpenAddress);
        dialogs->showError((translate ? translate(text) : text) + QStringLiteral("\n\n") + address);
    }
    return false;
}

} // namespace lumaro
