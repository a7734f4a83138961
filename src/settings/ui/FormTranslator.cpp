/*
 * Walks a form's object tree and replaces each visible text with its entry in the language file,
 * using the text itself as the key. Str_TranslateForm reads the file once and translates the title
 * of any window other than the main window from "frmMain.Form". It then gives the loaded IniFile
 * and the section formName + ".Form" to a Walker. The Walker keeps only a reference to the
 * IniFile, so it must not outlive it. walk recurses through the children, translate picks what to
 * change by the object's type, and setIfChanged calls a setter only when the lookup gives a
 * different text.
 */
#include "settings/ui/FormTranslator.h"

#include "settings/IniFile.h"
#include "settings/Localisation.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QTableView>
#include <QTreeView>
#include <QWidget>

#include <optional>

namespace lumaro {

namespace {

class Walker {
public:
    Walker(const IniFile& file, const QString& section) : m_file(file), m_section(section) {}

    QString lookup(const QString& text) const { return m_file.value(m_section, text, text); }

    void walk(QObject* parent) {
        for (QObject* child : parent->children()) {
            // Separate windows are skipped along with everything under them. Menus are windows
            // too, but they are kept so that their titles and actions are reached.
            if (auto* w = qobject_cast<QWidget*>(child); w && w->isWindow() && !qobject_cast<QMenu*>(w))
                continue;
            // An object is translated before its children, which gives depth-first order with the
            // parent first.
            translate(child);
            walk(child);
        }
    }

private:
    void translate(QObject* o) {
        if (auto* button = qobject_cast<QAbstractButton*>(o)) {
            setToolTip(button);
            // A missing dynamic property reads as false.
            const bool picture = button->property("pictureButton").toBool();
            if (!picture || button->objectName().toLower().startsWith(QStringLiteral("btngoto_")))
                setIfChanged(button->text(), [button](const QString& t) { button->setText(t); });
        } else if (auto* label = qobject_cast<QLabel*>(o)) {
            setToolTip(label);
            setIfChanged(label->text(), [label](const QString& t) { label->setText(t); });
        } else if (qobject_cast<QTableView*>(o) || qobject_cast<QTreeView*>(o)) {
            // Both view types derive from QAbstractItemView, which provides model().
            QAbstractItemModel* model = static_cast<QAbstractItemView*>(o)->model();
            if (!model)
                return;
            for (int i = 0; i < model->columnCount(); ++i) {
                const QString header = model->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString();
                setIfChanged(header, [model, i](const QString& t) {
                    model->setHeaderData(i, Qt::Horizontal, t, Qt::DisplayRole);
                });
            }
        } else if (auto* menu = qobject_cast<QMenu*>(o)) {
            setIfChanged(menu->title(), [menu](const QString& t) { menu->setTitle(t); });
        } else if (auto* action = qobject_cast<QAction*>(o)) {
            // The title of a submenu action comes from its QMenu, which is translated on its own.
            if (action->isSeparator() || action->menu())
                return;
            translateAction(action);
        }
    }

    void translateAction(QAction* action) {
        // Without an explicit tool tip an action shows its text, which the text's translation updates.
        // Whether the tool tip was explicit shows after the text has changed: an explicit one stays.
        const QString oldTip = action->toolTip();
        const QString oldText = action->text();
        // A fresh action given the same text shows what the implicit tool tip would be.
        const bool looksImplicit = oldTip == implicitToolTip(oldText);
        if (!looksImplicit)
            setIfChanged(oldTip, [action](const QString& t) { action->setToolTip(t); });
        setIfChanged(oldText, [action](const QString& t) { action->setText(t); });
        // If the text changed but the tip did not follow, the tip was explicit and only matched
        // the implicit form, so it is translated as well.
        if (looksImplicit && action->text() != oldText && action->toolTip() == oldTip)
            setIfChanged(oldTip, [action](const QString& t) { action->setToolTip(t); });
    }

    static QString implicitToolTip(const QString& text) {
        QAction probe;
        probe.setText(text);
        return probe.toolTip();
    }

    void setToolTip(QWidget* w) {
        setIfChanged(w->toolTip(), [w](const QString& t) { w->setToolTip(t); });
    }

    template <typename Setter>
    void setIfChanged(const QString& text, Setter set) const {
        const QString translated = lookup(text);
        // Setters whose text has no translation are never called.
        if (translated != text)
            set(translated);
    }

    const IniFile& m_file;
    QString m_section;
};

} // namespace

void Str_TranslateForm(Localisation& loc, const QString& formName, QWidget* form, bool isMainWindow) {
    // German or a null form returns before the file is read.
    if (!form || loc.GetWorkingLanguage() == u"de")
        return;
    const std::optional<IniFile> file = loc.readLanguageFile();
    if (!file)
        return;
    try {
        if (!isMainWindow) {
            const QString title = form->windowTitle();
            // The title is looked up in "frmMain.Form" whatever formName is.
            form->setWindowTitle(file->value(QStringLiteral("frmMain.Form"), title, title));
        }
        // The Walker is a temporary that holds a reference to *file, which lives until the
        // function returns.
        Walker(*file, formName + QStringLiteral(".Form")).walk(form);
    } catch (...) {
        // The texts not reached stay German.
    }
}

} // namespace lumaro
