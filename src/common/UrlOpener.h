#pragma once

#include <QString>

#include <optional>

namespace lumaro {

// Hands an address or a local file's path to the system, which opens it in the default application.
// Returns nothing and never fails visibly.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    virtual void OpenURL(const QString& address) = 0;
};

// The one form of a web address from outside that may be handed to the system: spaces and controls at
// the ends removed, an http or https address with a host, fully percent-encoded (no spaces, controls or
// non-ASCII characters remain). Nothing for anything else.
std::optional<QString> checkedWebAddress(const QString& address);

// Opens the checked form of the address, the very value that was checked; false (nothing opened) when
// it is no web address.
bool openWebAddress(UrlOpener& opener, const QString& address);

} // namespace lumaro
