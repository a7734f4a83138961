#include "info/InfoActions.h"
#include "info/InfoTexts.h"
#include "support/Fakes.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace lumaro;

namespace {

// The shared dialogs; an error the test did not announce, and any question, fail the test.
class StrictDialogs final : public test::ScriptedDialogs {
public:
    // Off by default, so any error message counts as a failure unless the test turns this on
    // first.
    bool errorsExpected = false;
    void showError(const QString& t) override {
        if (!errorsExpected)
            ADD_FAILURE() << "no error expected";
        ScriptedDialogs::showError(t);
    }
    bool confirm(const QString& t) override {
        ADD_FAILURE() << "no question expected";
        return ScriptedDialogs::confirm(t);
    }
    bool confirmWarning(const QString& t) override {
        ADD_FAILURE() << "no question expected";
        return ScriptedDialogs::confirmWarning(t);
    }
};

struct Rig {
    StrictDialogs dialogs;
    test::RecordingUrlOpener opener;
    // Each entry records one request to show an external window.
    QStringList windows; // "address | caption"
    QString mainCaption = QStringLiteral("Lumaro @ Mac 11");
    QString language = QStringLiteral("de");

    // A new InfoActions is built on every call. Its callbacks read mainCaption and language
    // through this, so changes made after construction still show up in later calls.
    InfoActions actions(const QString& exe = QStringLiteral("/opt/lumaro/LumaroMac")) {
        InfoActions::Services s;
        s.dialogs = &dialogs;
        s.urlOpener = &opener;
        s.buildScriptURL = [](const QString& a) {
            return QStringLiteral("http://s/linkmaster.php?action=") + a;
        };
        s.executablePath = exe;
        s.version = QStringLiteral("11.16.11.26");
        s.copyrightLine = QStringLiteral("(c) Maker");
        s.originalCaption = [] { return QStringLiteral("Lumaro @ Mac"); };
        s.mainCaption = [this] { return mainCaption; };
        s.helpCaption = [] { return QStringLiteral("Help"); };
        s.settingsCaption = [] { return QStringLiteral("Settings"); };
        s.showExternalWindow = [this](const QString& url, const QString& caption) {
            windows << url + " | " + caption;
        };
        s.workingLanguage = [this] { return language; };
        // Only "de" passes the text through unchanged, so translated output is easy to recognise
        // by its prefix.
        s.translate = [this](const QString& t) { return language == u"de" ? t : QStringLiteral("EN:") + t; };
        return InfoActions(s);
    }
};

TEST(InfoActions, AboutBox) {
    Rig rig;
    rig.actions().actAboutExecute();
    EXPECT_EQ(rig.dialogs.texts("information"), QStringList({"Lumaro @ Mac v11.16.11.26\r\n\r\n(c) Maker"}));
    // The pattern's places are filled literally, even with "%" in the caption.
    EXPECT_EQ(aboutText("50% Mac", "1", "c"), "50% Mac v1\r\n\r\nc");
}

TEST(InfoActions, HelpAndAccountPagesOpenInTheExternalWindow) {
    Rig rig;
    InfoActions a = rig.actions();
    a.actHelpExecute();
    // The caption is changed between the two calls, so the settings window must pick up "Other"
    // while the help window keeps the earlier caption.
    rig.mainCaption = "Other";
    a.actSettingsExecute();
    EXPECT_EQ(rig.windows,
              QStringList({"http://s/linkmaster.php?action=lumaro_help | Lumaro @ Mac 11 - Help",
                           "http://s/linkmaster.php?action=lumaro_accountsettings | Other - Settings"}));
    EXPECT_TRUE(rig.opener.opened.isEmpty());
}

TEST(InfoActions, HomepageAndManualGoToTheSystem) {
    Rig rig;
    rig.actions().actHomepageExecute();
    rig.actions().actHelpFileExecute();
    EXPECT_EQ(rig.opener.opened,
              QStringList({"http://s/linkmaster.php?action=lumaro_homepage", "/opt/lumaro/LumaroMac.pdf"}));
    EXPECT_TRUE(rig.windows.isEmpty());
}

TEST(InfoActions, NothingOpenedTellsTheUserTheAddress) {
    Rig rig;
    // The opener now reports failure, so each action has to fall back to an error message.
    rig.opener.opens = false;
    rig.dialogs.errorsExpected = true;
    rig.actions().actHomepageExecute();
    rig.language = QStringLiteral("en");
    rig.actions().actHelpFileExecute();
    ASSERT_EQ(rig.dialogs.errors().size(), 2);
    // The error text is kCannotOpenAddress, then a blank line, then the address it tried.
    EXPECT_EQ(rig.dialogs.errors()[0],
              QString::fromUtf8(kCannotOpenAddress) + "\n\nhttp://s/linkmaster.php?action=lumaro_homepage");
    // Translated, and the address itself stays as it is.
    EXPECT_TRUE(rig.dialogs.errors()[1].startsWith("EN:"));
    EXPECT_TRUE(rig.dialogs.errors()[1].endsWith("\n\n/opt/lumaro/LumaroMac.pdf"));
}

TEST(InfoActions, ManualInTheWorkingLanguageWhenThereIsOne) {
    QTemporaryDir dir;
    const QString exe = dir.path() + "/LumaroMac";
    // Only the empty German manual exists at first. French therefore falls back to .pdf, then gets
    // -en.pdf once the English file exists, while German always gets .pdf.
    QFile(dir.path() + "/LumaroMac.pdf").open(QIODevice::WriteOnly);
    Rig rig;
    rig.language = "fr"; // no English manual yet: the German one
    rig.actions(exe).actHelpFileExecute();
    QFile(dir.path() + "/LumaroMac-en.pdf").open(QIODevice::WriteOnly);
    rig.actions(exe).actHelpFileExecute();
    rig.language = "de";
    rig.actions(exe).actHelpFileExecute();
    EXPECT_EQ(rig.opener.opened, QStringList({exe + ".pdf", exe + "-en.pdf", exe + ".pdf"}));
}

// Dots in directory names are ignored. Only the file name's last suffix is replaced, for example
// "/a/b.c.d" becomes "/a/b.c.pdf", and a name without a suffix simply gains ".pdf".
TEST(InfoActions, ManualPathBesideTheExecutable) {
    const struct {
        QString exe, manual;
    } cases[] = {
        {"/opt/lumaro/LumaroMac", "/opt/lumaro/LumaroMac.pdf"},
        {"/opt/lumaro/LumaroMac.bin", "/opt/lumaro/LumaroMac.pdf"},
        {"/opt/lumaro.d/LumaroMac", "/opt/lumaro.d/LumaroMac.pdf"},
        {"/a/b.c.d", "/a/b.c.pdf"},
        {"LumaroMac", "LumaroMac.pdf"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(manualPath(c.exe), c.manual) << c.exe.toStdString();
}

} // namespace

#ifdef LUMARO_MANUAL_PDF
#include <QFile>

namespace {

// The rendered manual must start with the PDF header, end with the EOF marker after trimming, and
// contain at least three page objects.
TEST(Manual, RenderedBesideTheProgram) {
    QFile pdf(QStringLiteral(LUMARO_MANUAL_PDF));
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly)) << LUMARO_MANUAL_PDF;
    const QByteArray bytes = pdf.readAll();
    EXPECT_TRUE(bytes.startsWith("%PDF-"));
    EXPECT_TRUE(bytes.trimmed().endsWith("%%EOF"));
    // Several pages of text, not an empty document.
    EXPECT_GE(bytes.count("/Type /Page\n"), 3);
}

} // namespace
#endif
