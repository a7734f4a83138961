/*
 * Holds page templates read from one folder, each keyed by its file name without ".html", and
 * fills their "{{key}}" placeholders. load must run before render. render picks the language
 * variant when one was loaded and substitutes escaped values in a single pass.
 */
#include "PageTemplates.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace lumaro::webservice {

bool PageTemplates::load(const QString& pagesDir, const QStringList& names, QString* error) {
    const QDir dir(pagesDir);
    // Only lower-case names with a two-letter suffix count as variants, so "start.de.html" is a
    // variant of start and "start.DE.html" is not.
    const QRegularExpression variant(QStringLiteral("^([a-z0-9_-]+)\\.([a-z]{2})\\.html$"));
    const QStringList files = dir.entryList({QStringLiteral("*.html")}, QDir::Files);
    for (const QString& name : names) {
        QStringList wanted{name + QStringLiteral(".html")};
        for (const QString& f : files) {
            const auto m = variant.match(f);
            if (m.hasMatch() && m.captured(1) == name)
                wanted << f;
        }
        // The plain file comes first in wanted, so a missing base template makes load fail even
        // when variants exist.
        for (const QString& f : wanted) {
            QFile file(dir.filePath(f));
            if (!file.open(QIODevice::ReadOnly)) {
                if (error)
                    *error = QStringLiteral("%1: %2").arg(file.fileName(), file.errorString());
                return false;
            }
            QString key = f;
            key.chop(5); // ".html"
            m_templates.insert(key, QString::fromUtf8(file.readAll()));
        }
    }
    return true;
}

bool PageTemplates::has(const QString& name) const {
    return m_templates.contains(name);
}

QString PageTemplates::escape(const QString& text) {
    QString s = text.toHtmlEscaped();
    // toHtmlEscaped leaves single quotes as they are; escaping them too lets values sit inside
    // single-quoted attributes.
    s.replace(u'\'', QStringLiteral("&#39;"));
    return s;
}

QString PageTemplates::render(const QString& name, const QString& language,
                              const QHash<QString, QString>& values) const {
    // An absent or empty variant falls back to the plain template; an unknown name renders as an
    // empty string.
    QString text = m_templates.value(name + u'.' + language);
    if (text.isEmpty())
        text = m_templates.value(name);
    const QRegularExpression placeholder(QStringLiteral("\\{\\{([a-zA-Z0-9_]+)\\}\\}"));
    QString out;
    out.reserve(text.size() + 256);
    qsizetype pos = 0;
    auto it = placeholder.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        out += QStringView(text).mid(pos, m.capturedStart() - pos);
        // Substituted text is never scanned again, so a value containing "{{x}}" appears as it is.
        out += escape(values.value(m.captured(1)));
        pos = m.capturedEnd();
    }
    out += QStringView(text).mid(pos);
    return out;
}

} // namespace lumaro::webservice
