/*
 * Tests of Str_TranslateForm, which walks a widget tree and replaces window titles, texts,
 * tooltips, header labels, menu titles and action texts with entries from a language file.
 * LanguageFolderTest supplies writeLanguageFile and make(locale), which builds a Localisation over
 * the test's language folder. The tests cover picture buttons, which section each text comes from,
 * the main window's title, and the cases that change nothing: a German locale or no language file.
 */
#include "settings/ui/FormTranslator.h"
#include "settings/Localisation.h"

#include <QAction>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTreeView>

#include "support/LanguageFolder.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using lumaro::Localisation;
using lumaro::Str_TranslateForm;

namespace {

class FormTranslatorTest : public lumaro::test::LanguageFolderTest {
protected:
    // picture sets the dynamic "pictureButton" property, which the translator checks.
    static QPushButton* button(QWidget* parent, const QString& name, const QString& text, const QString& tip,
                               bool picture) {
        auto* b = new QPushButton(text, parent);
        b->setObjectName(name);
        b->setToolTip(tip);
        if (picture)
            b->setProperty("pictureButton", true);
        return b;
    }
};

// "Fernsehprogramm" is in both sections: a window title is expected from the [frmMain.Form] entry
// even for frmEPG, so the frmEPG entry must not be used for it.
const QByteArray kEpgFile = "[frmMain.Form]\n"
                            "Fernsehprogramm=TV guide\n"
                            "[frmEPG.Form]\n"
                            "Fernsehprogramm=wrong section\n"
                            "Jetzt=Now\n"
                            "Sender=Station\n"
                            "Titel=Title\n"
                            "Start=Begin\n"
                            "Ende=End\n"
                            "Details=More\n"
                            "Schließen=Close\n";

} // namespace

TEST_F(FormTranslatorTest, PictureButtonsKeepTheirTextUnlessTheyArePageButtons) {
    writeLanguageFile("[frmMain.Form]\n"
                      "=Back\n"
                      "Zurück=Back\n"
                      "Stop=Halt\n"
                      "Wiedergabe beenden=Stop playback\n");
    QWidget form;
    auto* back = button(&form, "btnGoto_Back", "", "Zurück", true);
    auto* stop = button(&form, "btnPlayer_TV_Stop", "Stop", "Wiedergabe beenden", true);
    // The page-button name is matched without regard to case, so this picture button's text is
    // translated.
    auto* page = button(&form, "BTNGOTO_Other", "Stop", "", true);
    auto* plain = button(&form, "btnPlain", "Stop", "Zurück", false);

    Localisation loc = make("en-US");
    Str_TranslateForm(loc, "frmMain", &form, true);

    EXPECT_EQ(back->text(), "Back"); // its empty text is looked up too
    EXPECT_EQ(back->toolTip(), "Back");
    EXPECT_EQ(stop->text(), "Stop");
    EXPECT_EQ(stop->toolTip(), "Stop playback");
    EXPECT_EQ(page->text(), "Halt");
    EXPECT_EQ(plain->text(), "Halt");
    EXPECT_EQ(plain->toolTip(), "Back");
}

TEST_F(FormTranslatorTest, TranslatesEveryKindFromTheWindowsSection) {
    writeLanguageFile(kEpgFile);
    QWidget form;
    form.setWindowTitle("Fernsehprogramm");

    auto* panel = new QWidget(&form);
    auto* now = button(panel, "btnNow", "Jetzt", "Details", false);
    auto* label = new QLabel("Sender", &form);
    label->setToolTip("Titel");
    // A QLineEdit's text is user content and is expected to stay unchanged.
    auto* edit = new QLineEdit("Sender", &form);

    auto* table = new QTableWidget(0, 3, &form);
    table->setHorizontalHeaderLabels({"Sender", "Titel", "Unbekannt"});
    auto* tree = new QTreeView(&form);
    auto* model = new QStandardItemModel(0, 2, tree);
    model->setHorizontalHeaderLabels({"Start", "Ende"});
    tree->setModel(model);

    auto* bar = new QMenuBar(&form);
    QMenu* menu = bar->addMenu("Sender");
    QAction* close = menu->addAction("Schließen");
    QAction* separator = menu->addSeparator();

    // A tooltip equal to the text follows the translated text; a tooltip of its own is looked up
    // separately.
    auto* sameTip = new QAction("Details", &form);
    sameTip->setToolTip("Details");
    auto* ownTip = new QAction("Jetzt", &form);
    ownTip->setToolTip("Titel");
    // The lookup key keeps the ampersand, so "&Ende" does not match the "Ende" entry.
    auto* implicitTip = new QAction("&Ende", &form);

    // Widgets in a child dialog are left alone; the dialog is translated as a form of its own.
    auto* dialog = new QDialog(&form);
    auto* dialogLabel = new QLabel("Sender", dialog);

    Localisation loc = make("fr-FR");
    Str_TranslateForm(loc, "frmEPG", &form, false);

    EXPECT_EQ(form.windowTitle(), "TV guide");
    EXPECT_EQ(now->text(), "Now");
    EXPECT_EQ(now->toolTip(), "More");
    EXPECT_EQ(label->text(), "Station");
    EXPECT_EQ(label->toolTip(), "Title");
    EXPECT_EQ(edit->text(), "Sender");
    EXPECT_EQ(table->horizontalHeaderItem(0)->text(), "Station");
    EXPECT_EQ(table->horizontalHeaderItem(1)->text(), "Title");
    EXPECT_EQ(table->horizontalHeaderItem(2)->text(), "Unbekannt");
    EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), "Begin");
    EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString(), "End");
    EXPECT_EQ(menu->title(), "Station");
    EXPECT_EQ(close->text(), "Close");
    EXPECT_TRUE(separator->isSeparator());
    EXPECT_EQ(separator->text(), "");
    EXPECT_EQ(sameTip->text(), "More");
    EXPECT_EQ(sameTip->toolTip(), "More");
    EXPECT_EQ(ownTip->text(), "Now");
    EXPECT_EQ(ownTip->toolTip(), "Title");
    EXPECT_EQ(implicitTip->text(), "&Ende"); // the key is the text as carried
    EXPECT_EQ(dialogLabel->text(), "Sender");
}

TEST_F(FormTranslatorTest, MainWindowKeepsItsTitle) {
    writeLanguageFile(kEpgFile + "[frmMain.Form]\nLumaro @ Mac=Other title\n");
    QWidget form;
    form.setWindowTitle("Fernsehprogramm");
    Localisation loc = make("en");
    // With true for frmMain the title stays, even though frmMain has an entry for it.
    Str_TranslateForm(loc, "frmMain", &form, true);
    EXPECT_EQ(form.windowTitle(), "Fernsehprogramm");
}

TEST_F(FormTranslatorTest, NothingChangesForGermanOrWithoutLanguageFile) {
    QWidget form;
    form.setWindowTitle("Fernsehprogramm");
    auto* now = button(&form, "btnNow", "Jetzt", "", false);

    // Made before any language file exists, so this first call changes nothing.
    Localisation english = make("en");
    Str_TranslateForm(english, "frmEPG", &form, false);
    EXPECT_EQ(form.windowTitle(), "Fernsehprogramm");
    EXPECT_EQ(now->text(), "Jetzt");

    writeLanguageFile(kEpgFile);
    Localisation german = make("de-CH");
    Str_TranslateForm(german, "frmEPG", &form, false);
    EXPECT_EQ(form.windowTitle(), "Fernsehprogramm");
    EXPECT_EQ(now->text(), "Jetzt");

    // The same Localisation translates once the file exists, so the file is read when translating
    // and not when the Localisation is made.
    Str_TranslateForm(english, "frmEPG", &form, false);
    EXPECT_EQ(now->text(), "Now");
}
