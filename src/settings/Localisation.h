#pragma once

#include "settings/IniFile.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace lumaro {

// The working language and the translations of the German user interface. German users see the texts
// as they are; everybody else gets English from the language file "english.lng" in the program folder
// and a few built-in English texts.
class Localisation {
public:
    // languageFileFolder: the program folder. preferredLanguages: the user's preferred UI languages, the
    // most preferred first.
    explicit Localisation(QString languageFileFolder,
                          std::function<QStringList()> preferredLanguages = systemPreferredLanguages);

    // The user's preferred UI languages from LANGUAGE (only when the message locale is not C/POSIX),
    // then the message locale from LC_ALL, LC_MESSAGES or LANG (the first that is set), as codes such as
    // "de-AT" or "fr". C and POSIX count as "en".
    static QStringList systemPreferredLanguages();
    // The same from given variable values (empty = unset).
    static QStringList preferredLanguagesFrom(const QString& language, const QString& lcAll,
                                              const QString& lcMessages, const QString& lang);

    // Two-letter lower-case code of the first preferred language; "de" when there is none. Determined
    // at the first call and then kept until resetWorkingLanguage().
    QString GetWorkingLanguage();
    void resetWorkingLanguage() { m_workingLanguage.clear(); }

    QString languageFilePath() const;
    bool languageFileExists() const;
    // Reads the language file; std::nullopt when it is missing or unreadable.
    std::optional<IniFile> readLanguageFile() const;

    // The message in section formName + ".Messages" of the language file; source itself for German, a
    // missing file or a missing key. The file is read at every call.
    QString Str_Translate(const QString& formName, const QString& source);
    // A country group label of the catalogue in the working language.
    QString Str_TranslateCabel(const QString& source);
    QString Str_All();
    QString Str_Favorit();

private:
    QString translateGroupName(const QString& label);

    QString m_folder;
    std::optional<QHash<QString, QString>> m_groupNames; // the language file's "Groups", lower-case keys
    std::function<QStringList()> m_preferredLanguages;
    QString m_workingLanguage;
};

} // namespace lumaro
