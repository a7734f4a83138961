/*
 * Builds a web view's standard context menu, removes the page actions that refusedMenuActions
 * lists, and tidies the separators left behind. trimContextMenu switches the view to a custom menu
 * policy and connects the request signal, so each right-click builds a fresh menu through
 * trimmedContextMenu.
 */
#include "browser/ui/WebViewMenu.h"

#include <QAction>
#include <QMenu>
#include <QWebEngineView>

namespace lumaro {

QList<QWebEnginePage::WebAction> refusedMenuActions() {
    return {QWebEnginePage::Back,
            QWebEnginePage::Forward,
            QWebEnginePage::Reload,
            QWebEnginePage::ReloadAndBypassCache,
            QWebEnginePage::ViewSource,
            QWebEnginePage::OpenLinkInNewWindow,
            QWebEnginePage::OpenLinkInNewTab,
            QWebEnginePage::OpenLinkInNewBackgroundTab,
            QWebEnginePage::OpenLinkInThisWindow,
            QWebEnginePage::SavePage,
            QWebEnginePage::InspectElement};
}

QMenu* trimmedContextMenu(QWebEngineView* view) {
    QMenu* menu = view->createStandardContextMenu();
    if (!menu)
        return nullptr;
    for (QWebEnginePage::WebAction a : refusedMenuActions())
        if (QAction* action = view->pageAction(a))
            menu->removeAction(action);
    // Separators left at the ends or next to each other.
    QAction* previous = nullptr;
    // A removed separator never becomes previous, so a run of separators shrinks to its first one;
    // for example [sep, Copy, sep, sep, Paste, sep] becomes [Copy, sep, Paste, sep] here, and the
    // step below drops the trailing one.
    for (QAction* a : menu->actions()) {
        if (a->isSeparator() && (!previous || previous->isSeparator()))
            menu->removeAction(a);
        else
            previous = a;
    }
    const QList<QAction*> rest = menu->actions();
    if (!rest.isEmpty() && rest.last()->isSeparator())
        menu->removeAction(rest.last());
    return menu;
}

void trimContextMenu(QWebEngineView* view) {
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    // The lambda's context object is the view itself, so the connection ends when the view is
    // destroyed.
    QObject::connect(view, &QWidget::customContextMenuRequested, view, [view](const QPoint& pos) {
        QMenu* menu = trimmedContextMenu(view);
        if (!menu)
            return;
        // The menu deletes itself once it is closed. A menu with no actions left is deleted
        // without ever being shown.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        if (menu->actions().isEmpty()) {
            menu->deleteLater();
            return;
        }
        menu->popup(view->mapToGlobal(pos));
    });
}

} // namespace lumaro
