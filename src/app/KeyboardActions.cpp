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
    actGotoStart = make(QStringLiteral("actGotoStart"), QStringLiteral("Startseite"),
                        QKeySequence(Qt::ALT | Qt::Key_Left));
    const QString names[4] = {QStringLiteral("Fernsehen"), QStringLiteral("Zeitungen"),
                              QStringLiteral("Webcam"), QStringLiteral("Musikvideos")};
    const Category order[4] = {Category::TV, Category::Zeitungen, Category::Webcam, Category::Musicvideo};
    for (int i = 0; i < 4; ++i) {
        actGotoPage[i] = make(QStringLiteral("actGotoPage%1").arg(i + 1), names[i],
                              QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_1 + i)));
        const Category c = order[i];
        connect(actGotoPage[i], &QAction::triggered, this, [this, c] {
            if (m_w->tabControl->currentWidget() == m_w->page(c))
                return;
            // Leaving a category page ends what plays there, as the back button does.
            if (m_w->tabControl->currentWidget() != m_w->pageRoot)
                m_w->btnGoto_BackClick();
            switch (c) {
            case Category::TV:
                m_w->btnGoto_TVClick();
                break;
            case Category::Zeitungen:
                m_w->btnGoto_ZeitungenClick();
                break;
            case Category::Webcam:
                m_w->btnGoto_WebcamClick();
                break;
            case Category::Musicvideo:
                m_w->btnGoto_MusicvideoClick();
                break;
            }
        });
    }
    actFocusFilter =
        make(QStringLiteral("actFocusFilter"), QStringLiteral("Filter"), QKeySequence(Qt::CTRL | Qt::Key_F));
    actStop =
        make(QStringLiteral("actStop"), QStringLiteral("Wiedergabe beenden"), QKeySequence(Qt::Key_Escape));
    actFullScreen =
        make(QStringLiteral("actFullScreen"), QStringLiteral("Vollbild"), QKeySequence(Qt::Key_F11));
    actFullScreen->setCheckable(true);

    connect(actGotoStart, &QAction::triggered, this, [this] {
        setFullScreen(false);
        if (m_w->tabControl->currentWidget() != m_w->pageRoot)
            m_w->btnGoto_BackClick();
        if (m_w->btnGoto_TV)
            m_w->btnGoto_TV->setFocus(Qt::ShortcutFocusReason);
    });
    connect(actFocusFilter, &QAction::triggered, this, [this] {
        if (CategoryPage* p = currentPage()) {
            setFullScreen(false);
            p->edFilter->setFocus(Qt::ShortcutFocusReason);
            p->edFilter->selectAll();
        }
    });
    connect(actStop, &QAction::triggered, this, [this] {
        // In full screen Esc first leaves it.
        if (m_fullScreen) {
            setFullScreen(false);
            return;
        }
        CategoryPage* p = currentPage();
        if (!p || p->panPlayerControls->isHidden())
            return;
        // The list keeps or gets the focus, ready for the next station.
        const bool listHadFocus = p->lvStations->hasFocus();
        p->btnPlayerStop->click();
        if (listHadFocus || !p->playerFullScreen())
            p->lvStations->setFocus(Qt::ShortcutFocusReason);
    });
    connect(actFullScreen, &QAction::triggered, this, [this](bool on) { setFullScreen(on); });

    menu = new QMenu(QStringLiteral("Ansicht"), w);
    menu->setObjectName(QStringLiteral("mnuView"));
    menu->addAction(actGotoStart);
    for (QAction* a : actGotoPage)
        menu->addAction(a);
    menu->addSeparator();
    menu->addAction(actFocusFilter);
    menu->addAction(actStop);
    menu->addAction(actFullScreen);
    // Before the help menu "?", which stays last.
    QMenuBar* bar = w->menuBar();
    const QList<QAction*> menus = bar->actions();
    bar->insertMenu(menus.isEmpty() ? nullptr : menus.last(), menu);

    // F10 opens the menu bar's first menu; the arrow keys go on from there.
    auto* menuKey = new QShortcut(QKeySequence(Qt::Key_F10), w);
    connect(menuKey, &QShortcut::activated, this, [this] {
        QMenuBar* bar = m_w->menuBar();
        if (!bar->isHidden() && !bar->actions().isEmpty())
            bar->setActiveAction(bar->actions().first());
    });

    w->installEventFilter(this);
    w->tabControl->installEventFilter(this);
    for (CategoryPage* p : {w->page(Category::TV), w->page(Category::Zeitungen), w->page(Category::Webcam),
                            w->page(Category::Musicvideo)})
        p->panPlayerControls->installEventFilter(this);
    connect(w->tabControl, &QStackedWidget::currentChanged, this, [this] {
        if (!currentPage())
            setFullScreen(false);
        updateEnabled();
    });
    updateEnabled();
}

CategoryPage* KeyboardActions::currentPage() const {
    for (Category c : {Category::TV, Category::Zeitungen, Category::Webcam, Category::Musicvideo})
        if (m_w->tabControl->currentWidget() == m_w->page(c))
            return m_w->page(c);
    return nullptr;
}

void KeyboardActions::updateEnabled() {
    CategoryPage* p = currentPage();
    actGotoStart->setEnabled(p != nullptr);
    actFocusFilter->setEnabled(p != nullptr);
    actStop->setEnabled(p && (m_fullScreen || !p->panPlayerControls->isHidden()));
    actFullScreen->setEnabled(p != nullptr);
    actFullScreen->setChecked(m_fullScreen);
}

void KeyboardActions::setFullScreen(bool on) {
    CategoryPage* p = currentPage();
    if (on && !p)
        on = false;
    if (on == m_fullScreen) {
        actFullScreen->setChecked(on);
        return;
    }
    m_fullScreen = on;
    m_w->panTop->setVisible(!on);
    if (QWidget* line = m_w->findChild<QWidget*>(QStringLiteral("linTop")))
        line->setVisible(!on);
    m_w->menuBar()->setVisible(!on);
    for (Category c : {Category::TV, Category::Zeitungen, Category::Webcam, Category::Musicvideo})
        m_w->page(c)->setPlayerFullScreen(on && m_w->page(c) == p);
    if (on) {
        m_wasMaximized = m_w->isMaximized();
        m_w->showFullScreen();
    } else if (m_wasMaximized) {
        m_w->showMaximized();
    } else {
        m_w->showNormal();
    }
    actFullScreen->setChecked(on);
    updateEnabled();
}

bool KeyboardActions::eventFilter(QObject* watched, QEvent* event) {
    // The start page offers its first big button to the keyboard when the window appears.
    if (watched == m_w) {
        if (event->type() == QEvent::Show && m_w->tabControl->currentWidget() == m_w->pageRoot &&
            m_w->btnGoto_TV)
            m_w->btnGoto_TV->setFocus(Qt::OtherFocusReason);
        return QObject::eventFilter(watched, event);
    }
    if (event->type() == QEvent::Show || event->type() == QEvent::Hide ||
        event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent)
        updateEnabled();
    return QObject::eventFilter(watched, event);
}

} // namespace lumaro
