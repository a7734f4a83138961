/*
 * Works out the working language from a list of preferred languages and gives German texts either
 * unchanged or in English. The list comes from an injected function, by default one that reads the
 * LANGUAGE, LC_ALL, LC_MESSAGES and LANG variables. GetWorkingLanguage cuts the first entry to two
 * letters and caches it in m_workingLanguage, and every Str_ method checks that cache first.
 * English texts come from the language file at languageFilePath. Str_Translate reads that file
 * again on each call, while group names are read once into m_groupNames.
 */
#include "settings/Localisation.h"

#include "common/Helpers.h"

#include <QFileInfo>

namespace lumaro {

namespace {

const QString kLanguageFileName = QStringLiteral("english.lng");

// "de_AT.UTF-8@euro" -> "de-AT"; "C" and "POSIX" -> "en".
QString languageCode(const QString& locale) {
    QString code = locale;
    // The code is cut at "@" first and then at ".", so "de_AT.UTF-8@euro" becomes "de_AT.UTF-8"
    // and then "de_AT".
    code.truncate(code.indexOf(u'@') < 0 ? code.size() : code.indexOf(u'@'));
    code.truncate(code.indexOf(u'.') < 0 ? code.size() : code.indexOf(u'.'));
    // The test comes after the encoding is cut, so "C.UTF-8" also becomes "C" and gives "en".
    if (code == u"C" || code == u"POSIX")
        return QStringLiteral("en");
    // "pt_BR" becomes "pt-BR". An empty locale gives an empty code.
    code.replace(u'_', u'-');
    return code;
}

// Replaces the first occurrence of what, in any letter case.
QString replaceFirst(QString text, const QString& what, const QString& with) {
    // Only the first match is replaced. When there is no match, the text comes back unchanged.
    const qsizetype at = text.indexOf(what, 0, Qt::CaseInsensitive);
    if (at >= 0)
        text.replace(at, what.size(), with);
    return text;
}

} // namespace

Localisation::Localisation(QString languageFileFolder, std::function<QStringList()> preferredLanguages)
    : m_folder(std::move(languageFileFolder)), m_preferredLanguages(std::move(preferredLanguages)) {}

QStringList Localisation::preferredLanguagesFrom(const QString& language, const QString& lcAll,
                                                 const QString& lcMessages, const QString& lang) {
    // LC_ALL wins over LC_MESSAGES, which wins over LANG, and an empty value counts as unset. When
    // all three are empty, the locale is "C".
    QString locale = !lcAll.isEmpty() ? lcAll : !lcMessages.isEmpty() ? lcMessages : lang;
    if (locale.isEmpty())
        locale = QStringLiteral("C");

    QStringList result;
    // The check uses the raw variable value, so only a locale that is exactly "C" or "POSIX" makes
    // LANGUAGE count for nothing.
    if (locale != u"C" && locale != u"POSIX") {
        // LANGUAGE="fr_FR:de" with LANG="en_US.UTF-8" gives ["fr-FR", "de", "en-US"]. Empty parts
        // such as "fr::de" are skipped.
        for (const QString& entry : language.split(u':', Qt::SkipEmptyParts)) {
            const QString code = languageCode(entry);
            if (!code.isEmpty())
                result.append(code);
        }
    }
    // The locale's code is always added last, so the list is never empty and may repeat a code
    // that LANGUAGE already gave.
    result.append(languageCode(locale));
    return result;
}

QStringList Localisation::systemPreferredLanguages() {
    return preferredLanguagesFrom(qEnvironmentVariable("LANGUAGE"), qEnvironmentVariable("LC_ALL"),
                                  qEnvironmentVariable("LC_MESSAGES"), qEnvironmentVariable("LANG"));
}

QString Localisation::GetWorkingLanguage() {
    // An empty cache means not determined yet.
    if (!m_workingLanguage.isEmpty())
        return m_workingLanguage;
    // If the preferred-language function throws, the cache stays empty, so this call returns an
    // empty string.
    try {
        // A null function gives an empty list, which leads to "de".
        const QStringList languages = m_preferredLanguages ? m_preferredLanguages() : QStringList{};
        QString first = languages.value(0);
        // "de-AT" becomes "de". A one-letter code is kept as it is.
        if (first.size() > 2)
            first.truncate(2);
        if (first.isEmpty())
            first = QStringLiteral("de");
        m_workingLanguage = trimText(lowerText(first));
    } catch (...) {
        // Asked again at the next call.
    }
    return m_workingLanguage;
}

QString Localisation::languageFilePath() const {
    QString folder = m_folder;
    // With an empty folder, the result is the bare file name, which is resolved against the
    // current directory.
    if (!folder.isEmpty() && !folder.endsWith(u'/'))
        folder += u'/';
    return folder + kLanguageFileName;
}

bool Localisation::languageFileExists() const {
    return QFileInfo(languageFilePath()).isFile();
}

std::optional<IniFile> Localisation::readLanguageFile() const {
    // A missing file gives std::nullopt here, before IniFile::load could return an empty document
    // for it.
    if (!languageFileExists())
        return std::nullopt;
    return IniFile::load(languageFilePath());
}

QString Localisation::Str_Translate(const QString& formName, const QString& source) {
    // German returns the source text without reading the file.
    if (GetWorkingLanguage() == u"de")
        return source;
    const std::optional<IniFile> file = readLanguageFile();
    if (!file)
        return source;
    // The key is the German source text itself. IniFile matches section and key names in any
    // letter case.
    return file->value(formName + QStringLiteral(".Messages"), source, source);
}

QString Localisation::Str_TranslateCabel(const QString& source) {
    static const QString cable = QStringLiteral("(Kabel)");
    static const QString tvPrefix = QStringLiteral("TV - ");

    // "(Kabel)" is removed in every language, in any letter case.
    QString result = replaceFirst(source, cable, QString());
    if (GetWorkingLanguage() == u"de")
        return replaceFirst(result, tvPrefix, QStringLiteral("Nur "));

    static const std::pair<QString, QString> countries[] = {
        {QStringLiteral("Deutschland"), QStringLiteral("Germany")},
        {QStringLiteral("Österreich"), QStringLiteral("Austria")},
        {QStringLiteral("Frankreich"), QStringLiteral("France")},
        {QStringLiteral("Schweiz"), QStringLiteral("Switzerland")},
        {QStringLiteral("Italien"), QStringLiteral("Italy")},
        {QStringLiteral("Türkei"), QStringLiteral("Turkey")},
        {QStringLiteral("Russland"), QStringLiteral("Russia")},
    };
    result = replaceFirst(result, cable, QString());
    // Only the first occurrence of each country name is replaced, one pair after another.
    for (const auto& [german, english] : countries)
        result = replaceFirst(result, german, english);
    // "TV - Deutschland (Kabel)" becomes "TV - Germany ", then "TV from Germany ", and after
    // trimming "TV from Germany" before the group lookup.
    result = replaceFirst(result, tvPrefix, QStringLiteral("TV from "));
    return translateGroupName(trimText(result));
}

QString Localisation::translateGroupName(const QString& label) {
    // Group names that are no country ("Spezial", "Klassiker") come from the language file's section
    // "Groups", read once; after the "TV from " prefix the rest is looked up.
    if (!m_groupNames) {
        // The map is created before the file is read, so a missing file or a missing "Groups"
        // section leaves it empty, and the file is not read again.
        m_groupNames.emplace();
        if (const std::optional<IniFile> file = readLanguageFile())
            if (const IniFile::Section* groups = file->section(QStringLiteral("Groups")))
                for (const IniFile::Entry& e : groups->entries)
                    m_groupNames->insert(e.key.toLower(), e.value);
    }
    if (m_groupNames->isEmpty())
        return label;
    // The whole label is looked up first, lower-cased to match the keys.
    const auto whole = m_groupNames->constFind(label.toLower());
    if (whole != m_groupNames->constEnd())
        return *whole;
    static const QString tvFrom = QStringLiteral("TV from ");
    // The prefix test is case-sensitive. It matches the exact prefix that Str_TranslateCabel puts
    // in, and it keeps that prefix while translating the rest.
    if (label.startsWith(tvFrom)) {
        const auto rest = m_groupNames->constFind(label.mid(tvFrom.size()).toLower());
        if (rest != m_groupNames->constEnd())
            return tvFrom + *rest;
    }
    return label;
}

QString Localisation::Str_All() {
    // These are built-in texts; the language file is not read.
    return GetWorkingLanguage() == u"de" ? QStringLiteral("Alle Sender")
                                         : QStringLiteral("Show all stations");
}

QString Localisation::Str_Favorit() {
    return GetWorkingLanguage() == u"de" ? QStringLiteral("Meine Favoriten")
                                         : QStringLiteral("Show my favorites");
}

} // namespace lumaro
