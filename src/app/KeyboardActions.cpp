/*
 * Builds the window's extra actions and the view menu, connects them to the window and the shown
 * category page, and feeds the media-key service. The shared state is m_fullScreen with
 * m_wasMaximized, which setFullScreen keeps in step with the window's chrome and the pages' player
 * full screen. updateEnabled recomputes every action's enabled and checked state from the shown
 * page and its playing stream, and it runs after each change here. The player's stream events are
 * followed only from the first event-loop turn on, because the window makes its player after these
 * actions.
 */
#include "app/KeyboardActions.h"

#include "app/frmmMain.h"
#include "platform/MprisService.h"
#include "playback/ui/PlayerController.h"
#include "playback/ui/engine/StreamView.h"

#include <QAbstractItemView>
#include <QAction>
#include <QEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <QStackedWidget>
#include <QTableView>
#include <QToolButton>
#include <QUrl>

namespace lumaro {

KeyboardActions::KeyboardActions(TfrmMain* w) : QObject(w), m_w(w) {
    setObjectName(QStringLiteral("keyboardActions"));
    // Each action belongs to the window and uses a window shortcut context, so its key works
    // whichever child widget has the focus.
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
        // The key is Ctrl+1 plus the category's number: category 0 gets Ctrl+1 and category 3 gets
        // Ctrl+4. The number also indexes m_actGotoPage, which holds four entries, so it must stay
        // between 0 and 3.
        m_actGotoPage[i] = make(QStringLiteral("actGotoPage%1").arg(i + 1), QString::fromUtf8(info.title),
                                QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_1 + i)));
        const Category c = info.category;
        connect(m_actGotoPage[i], &QAction::triggered, this, [this, c] {
            // If the page is already shown, nothing happens, so whatever plays there keeps
            // playing.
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
    m_actRecord =
        make(QStringLiteral("actRecord"), QStringLiteral("Aufnehmen"), QKeySequence(Qt::CTRL | Qt::Key_R));
    m_actRecord->setCheckable(true);
    m_actNextEntry = make(QStringLiteral("actNextEntry"), QStringLiteral("Nächster Eintrag"),
                          QKeySequence(Qt::CTRL | Qt::Key_Down));
    m_actPrevEntry = make(QStringLiteral("actPrevEntry"), QStringLiteral("Voriger Eintrag"),
                          QKeySequence(Qt::CTRL | Qt::Key_Up));
    connect(m_actRecord, &QAction::triggered, this, [this] {
        if (StreamView* s = currentStream())
            s->toggleRecording();
        // Called after the toggle so that the check mark follows recording(); with no stream
        // playing, it only refreshes the state.
        updateEnabled();
    });
    connect(m_actNextEntry, &QAction::triggered, this, [this] { zap(1); });
    connect(m_actPrevEntry, &QAction::triggered, this, [this] { zap(-1); });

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
        // The list gets the focus if it had it before, or if the page's player is not in full
        // screen.
        if (listHadFocus || !p->playerFullScreen())
            p->focusStationList(Qt::ShortcutFocusReason);
    });
    // triggered passes the action's new checked state, which setFullScreen may refuse.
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
    m_menu->addSeparator();
    m_audioMenu = m_menu->addMenu(QStringLiteral("Tonspur"));
    m_audioMenu->setObjectName(QStringLiteral("mnuAudioTracks"));
    m_subtitleMenu = m_menu->addMenu(QStringLiteral("Untertitel"));
    m_subtitleMenu->setObjectName(QStringLiteral("mnuSubtitles"));
    // The track menus are filled each time they open, so they list the tracks of the stream
    // playing at that moment.
    connect(m_audioMenu, &QMenu::aboutToShow, this,
            [this] { fillTrackMenu(m_audioMenu, QStringLiteral("audio")); });
    connect(m_subtitleMenu, &QMenu::aboutToShow, this,
            [this] { fillTrackMenu(m_subtitleMenu, QStringLiteral("sub")); });
    // The enabled states are refreshed when the menu opens, because a stream's state can change
    // without any signal here.
    connect(m_menu, &QMenu::aboutToShow, this, &KeyboardActions::updateEnabled);
    m_menu->addAction(m_actRecord);
    m_menu->addAction(m_actNextEntry);
    m_menu->addAction(m_actPrevEntry);
    // Before the help menu "?", which stays last.
    QMenuBar* bar = w->menuBar();
    const QList<QAction*> menus = bar->actions();
    // The menu goes before the last one; with no menus, nullptr makes insertMenu append it.
    bar->insertMenu(menus.isEmpty() ? nullptr : menus.last(), m_menu);

    // F10 opens the menu bar's first menu; the arrow keys go on from there.
    auto* menuKey = new QShortcut(QKeySequence(Qt::Key_F10), w);
    connect(menuKey, &QShortcut::activated, this, [this] {
        QMenuBar* bar = m_w->menuBar();
        // Does nothing while the menu bar is hidden or has no menus.
        if (!bar->isHidden() && !bar->actions().isEmpty())
            bar->setActiveAction(bar->actions().first());
    });

    // The media keys: the program's own player service on the session bus.
    MediaKeyActions keys;
    keys.playPause = [this] {
        if (StreamView* s = currentStream())
            s->togglePause();
    };
    keys.stop = [this] {
        if (CategoryPage* p = currentPage(); p && p->controlBarVisible())
            p->clickStop();
    };
    keys.next = [this] { zap(1); };
    keys.previous = [this] { zap(-1); };
    keys.raise = [this] {
        m_w->raise();
        m_w->activateWindow();
    };
    m_mpris = new MprisService(std::move(keys), this);
    m_mpris->registerOnSessionBus();
    // The window makes its player after its actions: the player's events are followed from the first turn
    // of the event loop on.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Runs once, after the constructor; if the window still has no player at that moment,
            // no stream events are connected.
            if (PlayerController* player = m_w->player())
                connect(player, &PlayerController::streamEvent, this,
                        [this](Category, const PlayerMessage& m) { streamEvent(m); });
        },
        Qt::QueuedConnection);

    // Used only to react to the window's Show event; see eventFilter.
    w->installEventFilter(this);
    for (const CategoryInfo& info : kCategories)
        connect(w->page(info.category), &CategoryPage::controlBarChanged, this,
                &KeyboardActions::updateEnabled);
    connect(w, &TfrmMain::pageChanged, this, [this] {
        // Going to the start page drops full screen, since full screen needs a shown page.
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
    // Stop stays enabled in full screen even without the control bar, because Esc there first
    // leaves full screen.
    m_actStop->setEnabled(p && (m_fullScreen || p->controlBarVisible()));
    m_actFullScreen->setEnabled(p != nullptr);
    m_actFullScreen->setChecked(m_fullScreen);
    StreamView* stream = currentStream();
    m_actRecord->setEnabled(stream != nullptr);
    m_actRecord->setChecked(stream && stream->recording());
    m_audioMenu->setEnabled(stream && !stream->tracks(QStringLiteral("audio")).isEmpty());
    m_subtitleMenu->setEnabled(stream && !stream->tracks(QStringLiteral("sub")).isEmpty());
    m_actNextEntry->setEnabled(p != nullptr);
    m_actPrevEntry->setEnabled(p != nullptr);
}

void KeyboardActions::streamEvent(const PlayerMessage& m) {
    // Starts from the service's current state and changes only what the event concerns; events not
    // listed here return without touching the service.
    MediaKeyState state = m_mpris->state();
    // The station's cached logo as the art, as a file address.
    const auto art = [this] {
        const StreamView* stream = currentStream();
        const QString logo = stream ? stream->stationLogo() : QString();
        return logo.isEmpty() ? QString() : QUrl::fromLocalFile(logo).toString();
    };
    if (m.event == u"playing") {
        state.status = MediaKeyState::Status::Playing;
        state.title = m_w->lastStationName();
        state.artUrl = art();
    } else if (m.event == u"logo") {
        // A logo that arrived after the start.
        if (state.status == MediaKeyState::Status::Stopped)
            return;
        state.artUrl = art();
    } else if (m.event == u"pause") {
        if (state.status != MediaKeyState::Status::Stopped)
            state.status = m.data.value(QStringLiteral("paused")).toBool() ? MediaKeyState::Status::Paused
                                                                           : MediaKeyState::Status::Playing;
    } else if (m.event == u"stopped" || m.event == u"error") {
        state.status = MediaKeyState::Status::Stopped;
    } else {
        return;
    }
    m_mpris->setState(state);
    updateEnabled();
}

StreamView* KeyboardActions::currentStream() const {
    CategoryPage* p = currentPage();
    // A page whose view has not been made yet plays nothing (asking would make it).
    if (!p || !m_w->player() || !m_w->player()->hasView(p->category()))
        return nullptr;
    PlayerWebView* v = m_w->player()->view(p->category());
    StreamView* s = v ? v->streamView() : nullptr;
    return s && v->showsPlayer() && s->active() ? s : nullptr;
}

bool KeyboardActions::zap(int step) {
    CategoryPage* p = currentPage();
    if (!p)
        return false;
    QAbstractItemView* table = p->stationView();
    QAbstractItemModel* model = table->model();
    const int rows = model ? model->rowCount() : 0;
    if (rows == 0)
        return false;
    const QModelIndex current = table->currentIndex();
    // Example with 5 rows: current row 2 and step 1 give row 3; current row 4 and step 1 are
    // bounded to 4. With no current entry, step 1 starts at row 0 and step -1 at row 4.
    const int row = current.isValid() ? qBound(0, current.row() + step, rows - 1) : (step > 0 ? 0 : rows - 1);
    // At either end of the list nothing is played, and the result is false.
    if (current.isValid() && row == current.row())
        return false;
    // The column of the current entry is kept; with no current entry, column 0 is used.
    table->setCurrentIndex(model->index(row, current.isValid() ? current.column() : 0));
    table->scrollTo(table->currentIndex());
    // The result is what playCurrentRow reports.
    return p->playCurrentRow();
}

void KeyboardActions::fillTrackMenu(QMenu* menu, const QString& type) {
    if (StreamView* stream = currentStream())
        stream->fillTrackMenu(menu, type);
    else
        menu->clear();
}

void KeyboardActions::setFullScreen(bool on) {
    CategoryPage* p = currentPage();
    // Full screen is refused on the start page.
    if (on && !p)
        on = false;
    if (on == m_fullScreen) {
        // The state is unchanged, but the check mark, which Qt already toggled on trigger, is set
        // back to match it.
        m_actFullScreen->setChecked(on);
        return;
    }
    m_fullScreen = on;
    m_w->setChromeVisible(!on);
    for (const CategoryInfo& info : kCategories)
        m_w->page(info.category)->setPlayerFullScreen(on && m_w->page(info.category) == p);
    if (on) {
        // The maximized state is recorded on entry, so leaving full screen restores it.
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
    // The event is always passed on and never consumed here.
    return QObject::eventFilter(watched, event);
}

} // namespace lumaro
