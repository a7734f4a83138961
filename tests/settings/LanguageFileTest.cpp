/*
 * Checks the language file named by the LUMARO_LANGUAGE_FILE macro against the German texts the
 * program looks up. The file is parsed with IniFile, so section and key lookups ignore letter
 * case. Every listed text must have a non-empty translation in its section, and no key may be
 * empty or end in three dots. The file itself must be valid UTF-8 without a byte order mark.
 */
#include "settings/IniFile.h"

#include <QFile>

#include "QtPrinters.h"

#include <gtest/gtest.h>

using lumaro::IniFile;

namespace {

// Returns an empty array when the file is missing or cannot be opened; both tests then fail on
// that emptiness.
QByteArray shippedFile() {
    QFile f(QStringLiteral(LUMARO_LANGUAGE_FILE));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every text the program passes to the translation, by section.
const struct {
    // The section is a form name joined with ".Messages" or ".Form", which is how Localisation
    // finds a form's texts.
    const char* section;
    // Keys are the texts as the program passes them, %d placeholders included. A text listed in
    // two sections, such as "Sender" or "Schließen", needs an entry in each.
    std::vector<const char*> keys;
} kProgramTexts[] = {
    {"frmMain.Messages",
     {"Wird gestartet",
      "Aktualisiere Senderliste",
      "Die Senderliste konnte nicht geladen werden.",
      "Bitte warten",
      "Alle Einträge",
      "%d Eintrag",
      "%d Einträge",
      "Am System anmelden",
      "Du konntest nicht angemeldet werden. Stell sicher, dass Du mit dem Internet verbunden bist und starte "
      "das Programm neu.",
      "Derzeit werden Wartungsarbeiten am System durchgeführt, bitte versuche es zu einem späteren Zeitpunkt "
      "erneut.",
      "Deine Lumaro Sitzung wurde beendet. Dies passiert zum Beispiel, wenn Du Dich an anderer Stelle "
      "angemeldet hast.",
      "Es ist eine neue Version verfügbar.",
      "Möchtest Du die neue Version jetzt laden?",
      "Du hast die aktuellste Version installiert.",
      "Wird beendet",
      "Importiere Datei",
      "Der Import externer Daten geschieht auf eigene Gefahr und Verantwortung.",
      "Möchtest Du diese Datendatei wirklich einlesen?",
      "Die Datei wurde importiert.",
      "Es trat ein Fehler beim einlesen der Datei auf.",
      "Die Datei konnte nicht gelesen werden.",
      "Die Datei ist weder eine Playlist (M3U) noch eine Datendatei.",
      "Möchtest Du diese Playlist wirklich einlesen?",
      "%d Sender übernommen, %d übersprungen.",
      "ohne Namen: %d",
      "ohne Adresse: %d",
      "Adresse nicht http/https: %d",
      "Adresse länger als 220 Zeichen: %d",
      "Zeile zu lang: %d",
      "schon vorhanden: %d",
      "keine freie Kennung: %d",
      "auf 50 Zeichen gekürzt: %d",
      "Es gibt keine Einträge zum Exportieren.",
      "Die Datei konnte nicht geschrieben werden.",
      "%d Einträge exportiert.",
      "ohne Namen oder http/https-Adresse: %d",
      "Auf diesem Sender wird derzeit nicht gesendet, bitte versuche es zu einem späteren Zeitpunkt "
      "erneut."}},
    {"frmEPG.Messages", {"Daten werden aktualisiert", "Die Daten konnten nicht aktualisiert werden."}},
    {"frmMain.Form",
     {"Hilfe aufrufen",
      "Zurück",
      "Wiedergabe beenden",
      "Wiedergabe im externen Fenster",
      "Stop",
      "Extern",
      "Filter",
      "Fernsehen",
      "Webcam",
      "Zeitungen",
      "Musikvideos",
      "Favorit",
      "Sender",
      "URL",
      "ID",
      "Lumaro Mac",
      "?",
      "-",
      "Über Lumaro @ Mac",
      "Beenden",
      "Hilfe",
      "Anleitung",
      "Über",
      "Fernsehprogramm",
      "Homepage",
      "Importieren",
      "Exportieren …",
      "Einstellungen",
      "Tonspur",
      "Untertitel",
      "Aufnehmen",
      "Nächster Eintrag",
      "Voriger Eintrag",
      "Auf Updates prüfen",
      "Lumaro @ Mac"}},
    {"frmEPG.Form", {"Jetzt", "20:15", "Schließen", "Sender", "Titel", "Start", "Ende", "Details"}},
    {"frmExternalBrowser.Form", {"Schließen", "Zurück", "Vorwärts"}},
};

} // namespace

TEST(ShippedLanguageFile, HasAnEnglishTextForEveryProgramText) {
    const QByteArray data = shippedFile();
    ASSERT_FALSE(data.isEmpty()) << "lang/english.lng not found";
    // IniFile::parse would skip a leading byte order mark, so only this byte check can catch one.
    EXPECT_FALSE(data.startsWith("\xEF\xBB\xBF"));
    // Decoding replaces invalid byte sequences, so re-encoding gives back the same bytes only when
    // the input was valid UTF-8.
    EXPECT_TRUE(QString::fromUtf8(data).toUtf8() == data) << "not valid UTF-8";

    const IniFile ini = IniFile::parse(data);
    for (const auto& s : kProgramTexts) {
        for (const char* key : s.keys) {
            SCOPED_TRACE(std::string(s.section) + " / " + key);
            const std::optional<QString> value =
                ini.value(QString::fromUtf8(s.section), QString::fromUtf8(key));
            // An absent key gives nullopt. ASSERT ends the whole test at the first missing text,
            // since it returns from the test body.
            ASSERT_TRUE(value.has_value());
            // A key that is present but has an empty value counts as an untranslated text.
            EXPECT_FALSE(value->isEmpty());
        }
    }
    // Messages must keep their placeholders.
    EXPECT_TRUE(ini.value("frmMain.Messages", "%d Eintrag", "").contains("%d"));
    EXPECT_TRUE(ini.value("frmMain.Messages", "%d Einträge", "").contains("%d"));
}

TEST(ShippedLanguageFile, KeysCarryNoDecoration) {
    const IniFile ini = IniFile::parse(shippedFile());
    ASSERT_FALSE(ini.isEmpty());
    for (const IniFile::Section& s : ini.sections()) {
        for (const IniFile::Entry& e : s.entries) {
            SCOPED_TRACE((s.name + " / " + e.key).toStdString());
            // This catches three ASCII dots only; a key ending in the single ellipsis character
            // "…", as in "Exportieren …", passes.
            EXPECT_FALSE(e.key.endsWith(" ...") || e.key.endsWith("..."));
            // parse accepts a line such as "=text" as the key "", so this check catches that line.
            EXPECT_FALSE(e.key.isEmpty());
        }
    }
}
