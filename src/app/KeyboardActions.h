#pragma once

#include "common/Category.h"

#include <QObject>

class QAction;
class QMenu;

namespace lumaro {

class CategoryPage;
class TfrmMain;

// The main window's keyboard commands beyond its designed actions: the start page and the four category
// pages, the filter field, Stop, the player's full screen. They sit in the menu "Ansicht" with their
// shortcuts. Owned by the window.
class KeyboardActions : public QObject {
    Q_OBJECT
public:
    explicit KeyboardActions(TfrmMain* window);

    // The category page shown; none on the start page.
    CategoryPage* currentPage() const;
    void updateEnabled();
    void setFullScreen(bool on);
    bool fullScreen() const { return m_fullScreen; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TfrmMain* m_w;
    QAction* m_actGotoStart = nullptr;           // Alt+Left
    QAction* m_actGotoPage[kCategoryCount] = {}; // Ctrl+1 .. Ctrl+4: the categories in their order
    QAction* m_actFocusFilter = nullptr;         // Ctrl+F
    QAction* m_actStop = nullptr;                // Esc, while something plays
    QAction* m_actFullScreen = nullptr;          // F11
    QMenu* m_menu = nullptr;
    bool m_fullScreen = false;
    bool m_wasMaximized = false;
};

} // namespace lumaro
