/*
 * Checks web addresses that come from outside and hands only their re-encoded form to a UrlOpener.
 */
#include "common/UrlOpener.h"

#include "common/Helpers.h"

#include <QUrl>

namespace lumaro {

std::optional<QString> checkedWebAddress(const QString& address) {
    const QUrl url(trimText(address), QUrl::TolerantMode);
    if (!url.isValid())
        return std::nullopt;
    const QString scheme = url.scheme();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return std::nullopt;
    if (url.host().isEmpty())
        return std::nullopt;
    const QString encoded = QString::fromLatin1(url.toEncoded(QUrl::FullyEncoded));
    // The encoded form must read back as the same address: no second interpretation is left.
    const QUrl again(encoded, QUrl::StrictMode);
    // The tolerant parse may have repaired the input. The encoded text is parsed again in strict
    // mode and must equal that parse, so an address whose encoded form would read differently is
    // rejected.
    if (!again.isValid() || again != url)
        return std::nullopt;
    return encoded;
}

bool openWebAddress(UrlOpener& opener, const QString& address) {
    const std::optional<QString> checked = checkedWebAddress(address);
    if (!checked)
        return false;
    opener.OpenURL(*checked);
    return true;
}

} // namespace lumaro
