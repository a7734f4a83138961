#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

namespace lumaro::webservice {

// HTML templates read once from the data folder's pages/. "{{key}}" in a template is replaced by the
// HTML-escaped value of key; unknown keys become empty. A template "<name>.<lang>.html" is preferred
// over "<name>.html" for that language.
class PageTemplates {
public:
    // Loads every named template (and its language variants); false with a message on a missing or
    // unreadable one.
    bool load(const QString& pagesDir, const QStringList& names, QString* error);
    bool has(const QString& name) const;
    QString render(const QString& name, const QString& language, const QHash<QString, QString>& values) const;

    static QString escape(const QString& text);

private:
    QHash<QString, QString> m_templates; // "name" or "name.lang" -> text
};

} // namespace lumaro::webservice
