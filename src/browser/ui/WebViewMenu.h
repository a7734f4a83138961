#pragma once

#include <QList>
#include <QWebEnginePage>

class QMenu;
class QWebEngineView;

namespace lumaro {

// The page actions a player view's context menu leaves out: the views refuse back, forward and reload,
// and have no window for a page's source.
QList<QWebEnginePage::WebAction> refusedMenuActions();

// Gives a web view the standard context menu without the refused actions (and without a menu when
// nothing is left).
void trimContextMenu(QWebEngineView* view);

// The view's standard menu for the last request, without the refused actions; the caller owns it.
QMenu* trimmedContextMenu(QWebEngineView* view);

} // namespace lumaro
