#pragma once

#include "common/Category.h"

#include <QString>
#include <QStringList>

namespace lumaro {

class SettingsStore;

// The country a category page opens with: the one it showed when it was left last, kept in the settings
// file under "MainForm" with the category's lastCountryKey. Categories without a key remember nothing.
class LastCountry {
public:
    explicit LastCountry(const SettingsStore& settings) : m_settings(settings) {}

    // The row of the remembered country among the country box's texts (compared without surrounding
    // blanks); -1 when nothing is remembered or the country is not listed: the box keeps its own choice.
    int rowToSelect(Category c, const QStringList& countries) const;
    // Remembers the country a page showed when it was left. Two letters or fewer (an empty group label)
    // remember nothing, so the page opens with its own choice.
    void remember(Category c, const QString& shown) const;

private:
    const SettingsStore& m_settings;
};

} // namespace lumaro
