#include "support/AppTestSupport.h"

#include "library/ui/LibraryUi.h"
#include "settings/IniFile.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSet>
#include <QTableView>
#include <QTableWidget>

#include <gtest/gtest.h>

using namespace lumaro;
using namespace lumaro::test;

namespace {

// The shipped language file's pairs whose English differs from the German key.
struct Pairs {
    QSet<QString> german;
    QSet<QString> english;
};

Pairs languagePairs() {
    Pairs p;
    QFile f(QStringLiteral(LUMARO_PROGRAM_DIR) + QStringLiteral("/english.lng"));
    if (!f.open(QIODevice::ReadOnly))
        return p;
    const IniFile ini = IniFile::parse(f.readAll());
    QSet<QString> keys;
    for (const IniFile::Section& s : ini.sections()) {
        for (const IniFile::Entry& e : s.entries) {
            keys.insert(e.key);
            if (e.key != e.value) {
                p.german.insert(e.key);
                p.english.insert(e.value);
            }
        }
    }
    // A text that is German somewhere ("Stop", "Filter") is no English leftover.
    p.english.subtract(keys);
    return p;
}

// Every text a person reads on the window and its open dialogs: menus and their entries, buttons, labels,
// field hints, tool tips, table headers, the country box and dialog titles. Station names (table rows) are
// content, not interface.
QStringList interfaceTexts(QWidget& window) {
    QStringList out;
    const auto add = [&out](const QString& where, const QString& text) {
        QString t = text;
        t.remove(u'&');
        if (!t.trimmed().isEmpty())
            out << where + QStringLiteral(": ") + t;
    };
    QList<QWidget*> roots{&window};
    for (QDialog* d : window.findChildren<QDialog*>())
        if (d->isVisible())
            roots << d;
    for (QWidget* root : roots) {
        if (root != &window)
            add(root->objectName() + QStringLiteral(" title"), root->windowTitle());
        for (QAction* a : root->findChildren<QAction*>()) {
            add(a->objectName(), a->text());
            if (a->menu())
                add(a->menu()->objectName(), a->menu()->title());
        }
        for (QMenu* m : root->findChildren<QMenu*>())
            add(m->objectName(), m->title());
        for (QAbstractButton* b : root->findChildren<QAbstractButton*>()) {
            // A picture button shows its picture, not its text.
            if (!b->property("pictureButton").toBool())
                add(b->objectName(), b->text());
            add(b->objectName() + QStringLiteral(" tip"), b->toolTip());
        }
        for (QLabel* l : root->findChildren<QLabel*>())
            if (!l->text().contains(u'<'))
                add(l->objectName(), l->text());
        for (QLineEdit* e : root->findChildren<QLineEdit*>())
            add(e->objectName() + QStringLiteral(" hint"), e->placeholderText());
        for (QComboBox* c : root->findChildren<QComboBox*>())
            for (int i = 0; i < c->count(); ++i)
                add(c->objectName(), c->itemText(i));
        for (QTableView* t : root->findChildren<QTableView*>()) {
            QAbstractItemModel* m = t->model();
            for (int c = 0; m && c < m->columnCount(); ++c)
                if (!t->isColumnHidden(c) && !t->horizontalHeader()->isHidden())
                    add(t->objectName() + QStringLiteral(" header"),
                        m->headerData(c, Qt::Horizontal).toString());
            if (m && m->rowCount() > 0)
                add(t->objectName() + QStringLiteral(" tip"),
                    m->index(0, 0).data(Qt::ToolTipRole).toString());
        }
    }
    return out;
}

// The window started in a language, on the TV page, with the list dialogs open.
struct LanguageRig : ServiceWindow {
    TfrmMain* start(const QString& language) {
        if (!makeWithService({language}))
            return nullptr;
        TfrmMain& w = *rig->window;
        if (!startUp(w))
            return nullptr;
        w.btnGoto_TVClick();
        auto* lists = w.findChild<LibraryUi*>(QStringLiteral("libraryUi"));
        if (!lists)
            return nullptr;
        lists->showAddDialog();
        lists->showManageDialog();
        return &w;
    }
};

} // namespace

TEST(LanguageWindow, EnglishModeLeavesNoGermanAndGermanModeNoEnglish) {
    const Pairs pairs = languagePairs();
    ASSERT_FALSE(pairs.german.isEmpty()) << "english.lng not found beside the program";
    for (const QString language : {"en-GB", "de-DE"}) {
        SCOPED_TRACE(language.toStdString());
        LanguageRig r;
        TfrmMain* w = r.start(language);
        ASSERT_TRUE(w) << "the window did not start against lumaro-webservice";
        const bool english = language.startsWith(u"en");
        const QStringList texts = interfaceTexts(*w);
        ASSERT_GT(texts.size(), 50);
        // Known from the language file: the texts of the other language.
        QStringList wrong;
        for (const QString& line : texts) {
            const QString text = line.mid(line.indexOf(QStringLiteral(": ")) + 2);
            if ((english ? pairs.german : pairs.english).contains(text))
                wrong << line;
        }
        EXPECT_TRUE(wrong.isEmpty()) << wrong.join(u'\n').toStdString();
        // German letters in English mode mean a text the language file does not know.
        if (english) {
            static const QRegularExpression german(QStringLiteral("[äöüÄÖÜß]"));
            EXPECT_TRUE(texts.filter(german).isEmpty()) << texts.filter(german).join(u'\n').toStdString();
            EXPECT_TRUE(texts.contains(QStringLiteral("mnuView: View")));
            EXPECT_TRUE(texts.contains(QStringLiteral("cbCountries_TV: Show all stations")));
        } else {
            EXPECT_TRUE(texts.contains(QStringLiteral("mnuView: Ansicht")));
        }
    }
}
