/*
 * Reads and writes each category's remembered country in the "MainForm" settings section, trimming
 * both the stored text and the listed texts so they compare alike.
 */
#include "browser/LastCountry.h"

#include "common/Helpers.h"
#include "settings/SettingsStore.h"

namespace lumaro {

int LastCountry::rowToSelect(Category c, const QStringList& countries) const {
    const QString key = QString::fromLatin1(categoryInfo(c).lastCountryKey);
    if (key.isEmpty())
        return -1;
    const QString remembered = trimText(m_settings.GetConfig(QStringLiteral("MainForm"), key, QString()));
    if (remembered.isEmpty())
        return -1;
    for (int row = 0; row < countries.size(); ++row) {
        if (trimText(countries[row]) == remembered)
            return row;
    }
    return -1;
}

void LastCountry::remember(Category c, const QString& shown) const {
    const QString key = QString::fromLatin1(categoryInfo(c).lastCountryKey);
    if (key.isEmpty())
        return;
    const QString text = trimText(shown);
    // A short text is stored as empty, which rowToSelect reads as nothing remembered.
    m_settings.PutConfig(QStringLiteral("MainForm"), key, text.size() > 2 ? text : QString());
}

} // namespace lumaro
