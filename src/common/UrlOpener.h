#pragma once

#include <QString>

namespace lumaro {

// Hands an address or a local file's path to the system, which opens it in the default application.
// Returns nothing and never fails visibly.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    virtual void OpenURL(const QString& address) = 0;
};

} // namespace lumaro
