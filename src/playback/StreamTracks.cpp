/*
 * Helpers for the stream player's tracks and recordings. languageTagsFor expands a language code
 * into every ISO 639 tag Qt knows for it. preferredLanguageTags merges the chosen language and the
 * user's language into one ordered list without repeats. languageDisplayName gives a language's
 * name in that language, and recordingRelativePath builds a recording's file path from the station
 * name and the time.
 */
#include "playback/StreamTracks.h"

#include <QLocale>

namespace lumaro {

QStringList languageTagsFor(const QString& code) {
    const QString c = code.trimmed().toLower();
    if (c.isEmpty())
        return {};
    const QLocale::Language language = QLocale::codeToLanguage(c, QLocale::AnyLanguageCode);
    // Codes Qt does not know are kept as given, lowercased: "xyz" gives ["xyz"].
    if (language == QLocale::AnyLanguage || language == QLocale::C)
        return {c};
    QStringList tags;
    // Tags come in the order 2/T, 2/B, 1 with duplicates skipped: "de" gives "deu", "ger", "de",
    // while Italian, whose 2/T and 2/B tags agree, gives "ita", "it".
    for (const auto type : {QLocale::ISO639Part2T, QLocale::ISO639Part2B, QLocale::ISO639Part1}) {
        const QString tag = QLocale::languageToCode(language, type);
        if (!tag.isEmpty() && !tags.contains(tag))
            tags << tag;
    }
    return tags;
}

QStringList preferredLanguageTags(const QString& chosen, const QString& userLanguage) {
    QStringList tags = languageTagsFor(chosen);
    for (const QString& t : languageTagsFor(userLanguage))
        if (!tags.contains(t))
            tags << t;
    return tags;
}

QString languageDisplayName(const QString& code) {
    const QString c = code.trimmed();
    const QLocale::Language language = QLocale::codeToLanguage(c.toLower(), QLocale::AnyLanguageCode);
    if (c.isEmpty() || language == QLocale::AnyLanguage || language == QLocale::C)
        return c;
    if (language == QLocale::English)
        return QStringLiteral("English"); // the default locale would say "American English"
    return QLocale(language).nativeLanguageName();
}

QString recordingRelativePath(const QString& station, const QDateTime& localTime) {
    QString name;
    for (const QChar ch : station.trimmed()) {
        // Control characters and both kinds of slash become '_', so the name cannot leave the
        // Lumaro folder.
        if (ch.unicode() < 0x20 || ch.unicode() == 0x7F || ch == u'/' || ch == u'\\')
            name += u'_';
        else
            name += ch;
    }
    // Leading dots are removed, so the file is not hidden and ".." cannot form.
    while (name.startsWith(u'.'))
        name.remove(0, 1);
    // The name is cut to 120 characters and trimmed again, because the cut may end on a space.
    name = name.left(120).trimmed();
    if (name.isEmpty())
        name = QStringLiteral("Aufnahme");
    // The time is written with a dash between hour and minute: 20:05 becomes "20-05".
    return QStringLiteral("Lumaro/%1 %2.ts")
        .arg(name, localTime.toString(QStringLiteral("yyyy-MM-dd hh-mm")));
}

} // namespace lumaro
