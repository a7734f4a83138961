#include "app/KeyboardActions.h"

#include "app/frmmMain.h"

#include <QAction>
#include <QEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <QStackedWidget>
#include <QTableView>
#include <QToolButton>

namespace lumaro {

KeyboardActions::KeyboardActions(TfrmMain* w) : QObject(w), m_w(w) {
    setObjectName(QStringLiteral("keyboardActions"));
    const auto make = [this, w](const QString& name, const QString& text, const QKeySequence& key) {
        auto* a = new QAction(text, w);
        a->setObjectName(name);
        a->setShortcut(key);
        a->setShortcutContext(Qt::WindowShortcut);
        w->addAction(a);
        return a;
    };
    m_actGotoStart = make(QStringLiteral("actGotoStart"), QStringLiteral("Startseite"),
                          QKeySequence(Qt::ALT | Qt::Key_Left));
    for (const CategoryInfo& info : kCategories) {
        const int i = int(info.category);
        m_actGotoPage[i] = make(QStringLiteral("actGotoPage%1").arg(i + 1), QString::fromUtf8(info.title),
                                QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_1 + i)));
        const Category c = info.category;
        connect(m_actGotoPage[i], &QAction::triggered, this, [this, c] {
            if (currentPage() == m_w->page(c))
                return;
            // Leaving a category page ends what plays there, as the back button does.
            if (!m_w->onStartPage())
                m_w->btnGoto_BackClick();
            // What the page's start button does.
            m_w->openCategory(c);
        });
    }
    m_actFocusFilter =
        make(QStringLiteral("actFocusFilter"), QStringLiteral("Filter"), QKeySequence(Qt::CTRL | Qt::Key_F));
    m_actStop =
        make(QStringLiteral("actStop"), QStringLiteral("Wiedergabe beenden"), QKeySequence(Qt::Key_Escape));
    m_actFullScreen =
        make(QStringLiteral("actFullScreen"), QStringLiteral("Vollbild"), QKeySequence(Qt::Key_F11));
    m_actFullScreen->setCheckable(true);

    connect(m_actGotoStart, &QAction::triggered, this, [this] {
        setFullScreen(false);
        if (!m_w->onStartPage())
            m_w->btnGoto_BackClick();
        m_w->focusStartButton(Qt::ShortcutFocusReason);
    });
    connect(m_actFocusFilter, &QAction::triggered, this, [this] {
        if (CategoryPage* p = currentPage()) {
            setFullScreen(false);
            p->focusFilter(Qt::ShortcutFocusReason);
        }
    });
    connect(m_actStop, &QAction::triggered, this, [this] {
        // In full screen Esc first leaves it.
        if (m_fullScreen) {
            setFullScreen(false);
            return;
        }
        CategoryPage* p = currentPage();
        if (!p || !p->controlBarVisible())
            return;
        // The list keeps or gets the focus, ready for the next station.
        const bool listHadFocus = p->stationListHasFocus();
        p->clickStop();
        if (listHadFocus || !p->playerFullScreen())
            p->focusStationList(Qt::ShortcutFocusReason);
    });
    connect(m_actFullScreen, &QAction::triggered, this, [this](bool on) { setFullScreen(on); });

    m_menu = new QMenu(QStringLiteral("Ansicht"), w);
    m_menu->setObjectName(QStringLiteral("mnuView"));
    m_menu->addAction(m_actGotoStart);
    for (QAction* a : m_actGotoPage)
        m_menu->addAction(a);
    m_menu->addSeparator();
    m_menu->addAction(m_actFocusFilter);
    m_menu->addAction(m_actStop);
    m_menu->addAction(m_actFullScreen);
    // Before the help menu "?", which stays last.
    QMenuBar* bar = w->menuBar();
    const QList<QAction*> menus = bar->actions();
    bar->insertMenu(menus.isEmpty() ? nullptr : menus.last(), m_menu);

    // F10 opens the menu bar's first menu; the arrow keys go on from there.
    auto* menuKey = new QShortcut(QKeySequence(Qt::Key_F10), w);
    connect(menuKey, &QShortcut::activated, this, [this] {
        QMenuBar* bar = m_w->menuBar();
        if (!bar->isHidden() && !bar->actions().isEmpty())
            bar->setActiveAction(bar->actions().first());
    });

    w->installEventFilter(this);
    for (const CategoryInfo& info : kCategories)
        connect(w->page(info.category), &CategoryPage::controlBarChanged, this,
                &KeyboardActions::updateEnabled);
    connect(w, &TfrmMain::pageChanged, this, [this] {
        if (!currentPage())
            setFullScreen(false);
        updateEnabled();
    });
    updateEnabled();
}

CategoryPage* KeyboardActions::currentPage() const {
    return m_w->currentPage();
}

void KeyboardActions::updateEnabled() {
    CategoryPage* p = currentPage();
    m_actGotoStart->setEnabled(p != nullptr);
    m_actFocusFilter->setEnabled(p != nullptr);
    m_actStop->setEnabled(p && (m_fullScreen || p->controlBarVisible()));
    m_actFullScreen->setEnabled(p != nullptr);
    m_actFullScreen->setChecked(m_fullScreen);
}

void KeyboardActions::setFullScreen(bool on) {
    CategoryPage* p = currentPage();
    if (on && !p)
        on = false;
    if (on == m_fullScreen) {
        m_actFullScreen->setChecked(on);
        return;
    }
    m_fullScreen = on;
    m_w->setChromeVisible(!on);
    for (const CategoryInfo& info : kCategories)
        m_w->page(info.category)->setPlayerFullScreen(on && m_w->page(info.category) == p);
    if (on) {
        m_wasMaximized = m_w->isMaximized();
        m_w->showFullScreen();
    } else if (m_wasMaximized) {
        m_w->showMaximized();
    } else {
        m_w->showNormal();
    }
    m_actFullScreen->setChecked(on);
    updateEnabled();
}

bool KeyboardActions::eventFilter(QObject* watched, QEvent* event) {
    // The start page offers its first big button to the keyboard when the window appears.
    if (watched == m_w && event->type() == QEvent::Show && m_w->onStartPage())
        m_w->focusStartButton(Qt::OtherFocusReason);
    return QObject::eventFilter(watched, event);
}

} // namespace lumaro
