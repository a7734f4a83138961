/*
 * Tests Localisation, which derives a working language from a preferred-language callback given at
 * construction. German texts are left as they are; other languages look texts up in english.lng
 * inside the given folder, and a few labels and country names come from built-in English. A
 * successful answer from the callback is cached until resetWorkingLanguage, while a throwing
 * callback is asked again at every call. The LanguageFolder fixture writes english.lng into a
 * temporary folder and makes instances for a given language, while "/nowhere" gives an instance
 * without any file.
 */
#include "settings/Localisation.h"

#include <QFile>
#include <QTemporaryDir>

#include "support/LanguageFolder.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <stdexcept>

using lumaro::Localisation;

namespace {

// Wraps a fixed list in the callback form the constructor takes. The lambda copies the list, so it
// stays valid after this call returns.
std::function<QStringList()> languages(QStringList list) {
    return [list] { return list; };
}

using LocalisationTest = lumaro::test::LanguageFolderTest;

} // namespace

// The arguments are LANGUAGE, LC_ALL, LC_MESSAGES and LANG. The first non-empty of the last three
// sets the locale. Its codeset after '.' and its modifier after '@' are cut, and '_' becomes '-'.
// C, POSIX or all-empty give "en". The colon list in LANGUAGE comes first only when the locale is
// not C, with empty items skipped: "fr_FR:de" with LANG de_DE.UTF-8 gives fr-FR, de, de-DE.
TEST(PreferredLanguages, FromTheLocaleVariables) {
    const struct {
        const char *language, *lcAll, *lcMessages, *lang;
        QStringList expected;
    } cases[] = {
        {"", "", "", "", {"en"}},
        {"", "", "", "de_DE.UTF-8", {"de-DE"}},
        {"", "", "", "de_AT@euro", {"de-AT"}},
        {"", "", "", "POSIX", {"en"}},
        {"", "", "", "C.UTF-8", {"en"}},
        {"", "", "fr_FR.UTF-8", "de_DE.UTF-8", {"fr-FR"}},
        {"", "it_IT", "fr_FR", "de_DE", {"it-IT"}},
        {"fr_FR:de", "", "", "de_DE.UTF-8", {"fr-FR", "de", "de-DE"}},
        {"::en_GB::", "", "", "de_DE.UTF-8", {"en-GB", "de-DE"}},
        {"fr_FR", "C", "", "de_DE.UTF-8", {"en"}}, // LANGUAGE does not apply to the C locale
        {"fr_FR", "", "", "", {"en"}},             // nor to the default locale, which is C
        {"fr_FR", "", "POSIX", "", {"en"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.language) + "|" + c.lcAll + "|" + c.lcMessages + "|" + c.lang);
        EXPECT_EQ(Localisation::preferredLanguagesFrom(c.language, c.lcAll, c.lcMessages, c.lang),
                  c.expected);
    }
}

// Traced: the first two letters of the first entry, lowercased ("EN" gives "en", "pt-BR" gives
// "pt"). An empty list or an empty first entry gives "de".
TEST(WorkingLanguage, FirstTwoLettersOfTheFirstPreferredLanguage) {
    const struct {
        QStringList preferred;
        const char* expected;
    } cases[] = {
        {{"de-AT", "en"}, "de"}, {{"fr-FR"}, "fr"}, {{"EN"}, "en"}, {{"en"}, "en"},
        {{"pt-BR", "de"}, "pt"}, {{}, "de"},        {{""}, "de"},   {{"de"}, "de"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.preferred.join(",").toStdString());
        Localisation loc("/nowhere", languages(c.preferred));
        EXPECT_EQ(loc.GetWorkingLanguage(), c.expected);
    }
}

// answer changes after the first call, but the cached "fr" stays and the callback is not run
// again. Only the reset makes it ask again.
TEST(WorkingLanguage, AskedOncePerRunUntilReset) {
    int calls = 0;
    QString answer = "fr-FR";
    Localisation loc("/nowhere", [&] {
        ++calls;
        return QStringList{answer};
    });
    EXPECT_EQ(loc.GetWorkingLanguage(), "fr");
    answer = "de-DE";
    EXPECT_EQ(loc.GetWorkingLanguage(), "fr");
    EXPECT_EQ(calls, 1);
    loc.resetWorkingLanguage();
    EXPECT_EQ(loc.GetWorkingLanguage(), "de");
    EXPECT_EQ(calls, 2);
}

// While the callback throws, nothing is cached and the language is "". Each of the three calls
// asks again (calls reaches 3), and "" gets the English labels. After one success the result is
// cached, so Str_All adds no call (4).
TEST(WorkingLanguage, FailedQueryCountsAsNotGermanAndIsRetried) {
    int calls = 0;
    bool fail = true;
    Localisation loc("/nowhere", [&]() -> QStringList {
        ++calls;
        if (fail)
            throw std::runtime_error("no locale service");
        return {"de-CH"};
    });
    EXPECT_EQ(loc.GetWorkingLanguage(), "");
    EXPECT_EQ(loc.Str_All(), "Show all stations");
    EXPECT_EQ(loc.Str_TranslateCabel("TV - Schweiz (Kabel)"), "TV from Switzerland");
    EXPECT_EQ(calls, 3);
    fail = false;
    EXPECT_EQ(loc.GetWorkingLanguage(), "de");
    EXPECT_EQ(loc.Str_All(), "Alle Sender");
    EXPECT_EQ(calls, 4);
}

// "de-AT" gives "de", so the file's translation is ignored and the built-in German labels are
// used.
TEST_F(LocalisationTest, GermanIsNeverTranslated) {
    writeLanguageFile("[frmMain.Messages]\nBitte warten=Please wait\n");
    Localisation loc = make("de-AT");
    EXPECT_EQ(loc.Str_Translate("frmMain", "Bitte warten"), "Bitte warten");
    EXPECT_EQ(loc.Str_All(), "Alle Sender");
    EXPECT_EQ(loc.Str_Favorit(), "Meine Favoriten");
}

TEST_F(LocalisationTest, OtherLanguagesUseTheLanguageFile) {
    // The file starts with a byte order mark and has a mixed-case key with spaces around '='. The
    // lookups below still find it.
    writeLanguageFile("\xEF\xBB\xBF[frmMain.Messages]\n"
                      "bitte WARTEN = Please wait\n"
                      "%d Einträge=%d entries\n"
                      "[frmEPG.Messages]\n"
                      "Daten werden aktualisiert=Updating data\n");
    Localisation loc = make("fr-FR");
    const struct {
        const char *form, *source, *expected;
    } cases[] = {
        {"frmMain", "Bitte warten", "Please wait"},
        {"FRMMAIN", "%d einträge", "%d entries"},
        {"frmEPG", "Daten werden aktualisiert", "Updating data"},
        {"frmMain", "Daten werden aktualisiert", "Daten werden aktualisiert"}, // other window's section
        {"frmMain", "Bitte warten ", "Bitte warten "},                         // keys are not trimmed
        {"frmMain", "Wird beendet", "Wird beendet"},
    };
    // Traced: the form name and text match without case in "<form>.Messages". A text that exists
    // only in another form's section stays untranslated. A source with a trailing space misses the
    // trimmed file key and comes back unchanged.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(loc.Str_Translate(c.form, QString::fromUtf8(c.source)), QString::fromUtf8(c.expected));
    }
    EXPECT_EQ(loc.Str_All(), "Show all stations");
    EXPECT_EQ(loc.Str_Favorit(), "Show my favorites");
}

// Without a file, form texts stay German, but Str_All still comes from the built-in English.
TEST_F(LocalisationTest, WithoutLanguageFileMessagesStayGerman) {
    Localisation loc = make("fr-FR");
    EXPECT_FALSE(loc.languageFileExists());
    EXPECT_EQ(loc.Str_Translate("frmMain", "Bitte warten"), "Bitte warten");
    EXPECT_EQ(loc.Str_All(), "Show all stations");
}

// The file is absent at the first call and rewritten twice, and each call sees the current
// content, so nothing read from it is cached.
TEST_F(LocalisationTest, LanguageFileIsReadAtEveryCall) {
    Localisation loc = make("en");
    EXPECT_EQ(loc.Str_Translate("frmMain", "Wird beendet"), "Wird beendet");
    writeLanguageFile("[frmMain.Messages]\nWird beendet=Shutting down\n");
    EXPECT_EQ(loc.Str_Translate("frmMain", "Wird beendet"), "Shutting down");
    writeLanguageFile("[frmMain.Messages]\nWird beendet=Closing\n");
    EXPECT_EQ(loc.Str_Translate("frmMain", "Wird beendet"), "Closing");
    EXPECT_EQ(loc.languageFilePath(), tmp.filePath("english.lng"));
}

// For "de", "TV - " becomes "Nur ", matched without case and even after a leading space. The first
// "(Kabel)" is removed and its preceding space kept ("Nur Deutschland "). For other languages,
// including "fr", "TV - " becomes "TV from ". The first occurrence of each listed German country
// name becomes English ("Deutschland Deutschland" gives "Germany Deutschland"). The result is
// trimmed. "Spanien" has no table entry and stays.
TEST(TranslateCabel, CountryLabelsInTheWorkingLanguage) {
    const struct {
        const char *language, *source, *expected;
    } cases[] = {
        {"de", "TV - Deutschland (Kabel)", "Nur Deutschland "},
        {"de", "Schweiz", "Schweiz"},
        {"de", "tv - Österreich", "Nur Österreich"},
        {"de", "Deutschland (Kabel) (Kabel)", "Deutschland  (Kabel)"},
        {"de", " TV - Italien ", " Nur Italien "},
        {"en", "TV - Deutschland (Kabel)", "TV from Germany"},
        {"en", "Deutschland (kabel) (Kabel)", "Germany"},
        {"en", "Deutschland Deutschland", "Germany Deutschland"},
        {"en", "ÖSTERREICH", "Austria"},
        {"en", "TV - Frankreich", "TV from France"},
        {"en", "Schweiz (Kabel)", "Switzerland"},
        {"en", "Italien", "Italy"},
        {"en", "türkei", "Turkey"},
        {"en", "Russland", "Russia"},
        {"en", "Deutschland, Schweiz", "Germany, Switzerland"},
        {"en", "Spanien", "Spanien"},
        {"en", "(Kabel) (Kabel) (Kabel)", "(Kabel)"},
        {"fr", "  TV - Schweiz  ", "TV from Switzerland"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.language) + ": " + c.source);
        Localisation loc("/nowhere", languages({c.language}));
        EXPECT_EQ(loc.Str_TranslateCabel(QString::fromUtf8(c.source)), QString::fromUtf8(c.expected));
    }
}

// For a non-German language, a name that matches no country is looked up without case in the
// file's [Groups] section, also after the "TV - " prefix. A name without a key stays as it is, and
// German ignores the file.
TEST_F(LocalisationTest, GroupNamesThatAreNoCountryComeFromTheLanguageFile) {
    writeLanguageFile("[Groups]\nSpezial=Special\nklassiker=Classics\n");
    const struct {
        const char *language, *source, *expected;
    } cases[] = {
        {"en", "Spezial", "Special"},
        {"en", "TV - Spezial", "TV from Special"},
        {"en", "KLASSIKER", "Classics"},
        {"en", "TV - Deutschland", "TV from Germany"}, // the country table still applies
        {"en", "Schlager", "Schlager"},                // no key: as it is
        {"de", "Spezial", "Spezial"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.language) + ": " + c.source);
        Localisation loc = make(c.language);
        EXPECT_EQ(loc.Str_TranslateCabel(QString::fromUtf8(c.source)), QString::fromUtf8(c.expected));
    }
}
