/*
 * Wraps one StreamEngine in a widget that stacks a video surface, a loading label, a failure panel
 * with a retry button and a bottom bar of controls, all filling or overlaying the view. Calls from
 * the host (play, stop, retry, the toggles) and keys or mouse on the view go to the engine, and
 * the engine's signals come back to refresh the controls and panels through updateControls.
 * Changes are also reported outward as PlayerMessage events through send. The bar shows on any
 * mouse move or action and hides after a fixed delay, but only while a stream plays unpaused and
 * no failure is shown. Full screen turns the view into its own window and returns it to its parent
 * afterwards.
 */
#include "playback/ui/engine/StreamView.h"

#include "playback/StreamTracks.h"
#include "playback/ui/engine/VideoSurface.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

namespace lumaro {

namespace {

// Each selector matches an object name set in the constructor, so renaming one of those objects
// drops its style.
const char* const kControlsStyle =
    "#streamControls { background: rgba(20, 20, 20, 200); }"
    "#streamControls QToolButton { color: white; background: transparent; border: none; padding: 4px 8px; }"
    "#streamControls QToolButton:hover { background: rgba(255, 255, 255, 40); }"
    "#streamLiveBadge { color: white; background: #c62828; padding: 1px 6px; font-weight: bold; }"
    "#streamRecording { color: #ff3b3b; font-weight: bold; padding: 0 6px; }"
    "#streamMessage { background: rgba(20, 20, 20, 220); }"
    "#streamMessage QLabel, #streamLoading { color: white; }";

// Every showControls restarts the hide timer, so the bar hides this long after the last mouse move
// or action.
constexpr int kHideAfterMs = 3000;

} // namespace

StreamView::StreamView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("streamView"));
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);
    setStyleSheet(QLatin1String(kControlsStyle));

    // The engine must exist first because createVideoSurface is handed it.
    m_engine = new StreamEngine(this);
    m_surface = createVideoSurface(m_engine, this);
    QWidget* video = m_surface->widget();
    video->setObjectName(QStringLiteral("streamSurface"));
    video->setMouseTracking(true);
    // The surface gets the mouse events over the picture itself, so this filter routes its moves
    // and double clicks to eventFilter. The focus proxy sends its key focus to the view so that
    // keyPressEvent sees the keys.
    video->installEventFilter(this);
    video->setFocusProxy(this);

    m_loading = new QLabel(this);
    m_loading->setObjectName(QStringLiteral("streamLoading"));
    m_loading->setAlignment(Qt::AlignCenter);
    // Mouse events pass through the loading text to what lies beneath, so moving over it still
    // shows the controls.
    m_loading->setAttribute(Qt::WA_TransparentForMouseEvents);

    m_messagePanel = new QWidget(this);
    m_messagePanel->setObjectName(QStringLiteral("streamMessage"));
    m_messagePanel->setAttribute(Qt::WA_StyledBackground);
    auto* ml = new QVBoxLayout(m_messagePanel);
    m_messageText = new QLabel(m_messagePanel);
    m_messageText->setWordWrap(true);
    m_messageText->setAlignment(Qt::AlignCenter);
    m_retry = new QPushButton(m_messagePanel);
    m_retry->setObjectName(QStringLiteral("streamRetry"));
    ml->addStretch();
    ml->addWidget(m_messageText);
    ml->addWidget(m_retry, 0, Qt::AlignHCenter);
    ml->addStretch();
    // The panel starts hidden. showFailure shows it, and play, retry and stop hide it.
    m_messagePanel->hide();
    connect(m_retry, &QPushButton::clicked, this, &StreamView::retry);

    m_controls = new QWidget(this);
    m_controls->setObjectName(QStringLiteral("streamControls"));
    m_controls->setAttribute(Qt::WA_StyledBackground);
    m_controls->setMouseTracking(true);
    auto* cl = new QHBoxLayout(m_controls);
    cl->setContentsMargins(6, 2, 6, 2);
    // Adds each button to the bar in call order, so the order of the calls below is the
    // left-to-right order of the controls. NoFocus keeps key focus on the view.
    const auto button = [this, cl](const char* name) {
        auto* b = new QToolButton(m_controls);
        b->setObjectName(QLatin1String(name));
        b->setFocusPolicy(Qt::NoFocus);
        cl->addWidget(b);
        return b;
    };
    m_playPause = button("streamPlayPause");
    m_liveBadge = new QLabel(m_controls);
    m_liveBadge->setObjectName(QStringLiteral("streamLiveBadge"));
    cl->addWidget(m_liveBadge);
    m_live = button("streamLive");
    m_mute = button("streamMute");
    m_volume = new QSlider(Qt::Horizontal, m_controls);
    m_volume->setObjectName(QStringLiteral("streamVolume"));
    m_volume->setRange(0, 100);
    m_volume->setFixedWidth(90);
    m_volume->setFocusPolicy(Qt::NoFocus);
    cl->addWidget(m_volume);
    // The station: its logo beside its name.
    m_stationLogo = new QLabel(m_controls);
    m_stationLogo->setObjectName(QStringLiteral("streamStationLogo"));
    m_stationLogo->setFixedSize(24, 24);
    m_stationLogo->hide();
    cl->addSpacing(8);
    cl->addWidget(m_stationLogo);
    m_stationName = new QLabel(m_controls);
    m_stationName->setObjectName(QStringLiteral("streamStationName"));
    cl->addWidget(m_stationName);
    cl->addStretch();
    m_recordIndicator = new QLabel(m_controls);
    m_recordIndicator->setObjectName(QStringLiteral("streamRecording"));
    m_recordIndicator->hide();
    cl->addWidget(m_recordIndicator);
    m_audio = button("streamAudioTracks");
    m_subtitles = button("streamSubtitles");
    m_full = button("streamFullScreen");
    // Both menus are rebuilt each time they open, so they list the engine's tracks as they are at
    // that moment.
    for (QToolButton* b : {m_audio, m_subtitles}) {
        auto* menu = new QMenu(b);
        const QString type = b == m_audio ? QStringLiteral("audio") : QStringLiteral("sub");
        connect(menu, &QMenu::aboutToShow, this, [this, menu, type] { fillTrackMenu(menu, type); });
        b->setMenu(menu);
        b->setPopupMode(QToolButton::InstantPopup);
    }

    connect(m_playPause, &QToolButton::clicked, this, &StreamView::togglePause);
    connect(m_live, &QToolButton::clicked, this, &StreamView::goLive);
    connect(m_mute, &QToolButton::clicked, this, &StreamView::toggleMute);
    connect(m_full, &QToolButton::clicked, this, [this] { setFullScreen(!m_fullScreen); });
    // Nothing is sent when the slider already matches the engine. The slider's 0–100 range is sent
    // as a fraction, so 50 goes out as 0.5.
    connect(m_volume, &QSlider::valueChanged, this, [this](int v) {
        if (v == m_engine->volume())
            return;
        m_engine->setVolume(v);
        send(QStringLiteral("volume"),
             {{QStringLiteral("volume"), v / 100.0}, {QStringLiteral("muted"), m_engine->muted()}});
    });

    // The first frame or sound removes the loading text and starts the hide timer, so the bar
    // fades about 3 s later.
    connect(m_engine, &StreamEngine::playing, this, [this] {
        m_loading->hide();
        send(QStringLiteral("playing"));
        updateControls();
        hideControlsLater();
    });
    connect(m_engine, &StreamEngine::failed, this, &StreamView::showFailure);
    connect(m_engine, &StreamEngine::stateChanged, this, &StreamView::updateControls);
    connect(m_engine, &StreamEngine::tracksChanged, this, &StreamView::updateControls);
    connect(m_engine, &StreamEngine::recordingFailed, this, [this](const QString& path) {
        updateControls();
        send(QStringLiteral("recordError"), {{QStringLiteral("path"), path}});
    });

    m_hideTimer.setSingleShot(true);
    m_hideTimer.setInterval(kHideAfterMs);
    connect(&m_hideTimer, &QTimer::timeout, this, [this] {
        // In any other state the timeout does nothing, and the bar stays until a later
        // showControls restarts the timer.
        if (m_engine->active() && !m_engine->paused() && !m_messagePanel->isVisible()) {
            m_controls->hide();
            setCursor(Qt::BlankCursor);
        }
    });
    updateControls();
}

StreamView::~StreamView() {
    // The surface's render context goes before the engine.
    delete m_surface->widget();
    m_surface = nullptr;
}

// Looks the key up in the config's texts. A missing key gives an empty string, so the labels set
// by the constructor's updateControls stay blank until play supplies a config.
QString StreamView::text(const char* key) const {
    return m_config.texts.value(QLatin1String(key)).toString();
}

// The event name is copied into the data under "event", replacing any "event" key the caller
// passed.
void StreamView::send(const QString& event, const QJsonObject& data) {
    PlayerMessage m;
    m.event = event;
    m.data = data;
    m.data.insert(QStringLiteral("event"), event);
    emit message(m);
}

// The config is stored first because text() reads it. Languages, volume and mute go to the engine
// before play hands it the request.
void StreamView::play(const StreamPlayerConfig& config) {
    m_config = config;
    m_stationName->setText(config.stationName);
    showStationLogo();
    m_engine->setPreferredLanguages(config.audioLanguages, config.subtitleLanguages);
    m_engine->setVolume(config.volume.percent);
    m_engine->setMuted(config.volume.muted);
    m_retry->setText(text("retry"));
    m_loading->setText(text("loading"));
    m_loading->show();
    m_messagePanel->hide();
    m_engine->play(config.request);
    showControls();
    updateControls();
}

void StreamView::showStationLogo() {
    // An empty path skips loading. Either an empty path or a file that fails to load gives a null
    // pixmap, which hides the label. Scaling keeps the aspect ratio, so a 100×50 logo shows as
    // 24×12.
    const QPixmap logo = m_config.stationLogo.isEmpty() ? QPixmap() : QPixmap(m_config.stationLogo);
    m_stationLogo->setPixmap(
        logo.isNull() ? QPixmap() : logo.scaled(24, 24, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    m_stationLogo->setVisible(!logo.isNull());
}

void StreamView::setStationLogo(const QString& file) {
    // Setting the same file again neither redraws nor reports anything.
    if (file == m_config.stationLogo)
        return;
    m_config.stationLogo = file;
    showStationLogo();
    send(QStringLiteral("logo"), {{QStringLiteral("file"), file}});
}

void StreamView::retry() {
    m_messagePanel->hide();
    m_loading->show();
    m_engine->retry();
    updateControls();
}

void StreamView::stop() {
    // Full screen is left first so that the view is back inside its home parent. "stopped" is sent
    // only if a stream was active, so a second stop reports nothing.
    if (m_fullScreen)
        setFullScreen(false);
    const bool was = m_engine->active();
    m_engine->stop();
    m_messagePanel->hide();
    m_loading->hide();
    updateControls();
    if (was)
        send(QStringLiteral("stopped"));
}

void StreamView::togglePause() {
    // The "pause" message comes from updateControls once it sees the changed state, not from here.
    if (!m_engine->active())
        return;
    m_engine->setPaused(!m_engine->paused());
    showControls();
}

// Unlike togglePause, this works without an active stream. It reports the volume as a fraction
// together with the new mute state.
void StreamView::toggleMute() {
    m_engine->setMuted(!m_engine->muted());
    send(QStringLiteral("volume"), {{QStringLiteral("volume"), m_engine->volume() / 100.0},
                                    {QStringLiteral("muted"), m_engine->muted()}});
    showControls();
}

void StreamView::seekBy(double seconds) {
    m_engine->seekBy(seconds);
    showControls();
}

void StreamView::goLive() {
    m_engine->goLive();
    showControls();
}

QList<StreamTrack> StreamView::tracks(const QString& type) const {
    // Keeps the engine's order, filtering by the type strings "audio", "sub" or "video".
    QList<StreamTrack> out;
    for (const StreamTrack& t : m_engine->tracks())
        if (t.type == type)
            out << t;
    return out;
}

void StreamView::selectTrack(const QString& type, qint64 id) {
    m_engine->selectTrack(type, id);
    // The language of the matching track is reported. For id 0 (subtitles off) or an unknown id
    // nothing matches, and the language sent is empty.
    QString language;
    for (const StreamTrack& t : m_engine->tracks())
        if (t.type == type && t.id == id)
            language = t.language;
    send(QStringLiteral("track"), {{QStringLiteral("type"), type}, {QStringLiteral("language"), language}});
}

void StreamView::fillTrackMenu(QMenu* menu, const QString& type) {
    menu->clear();
    // "Off" starts checked and is unchecked below once a selected subtitle track is listed, so it
    // shows checked only while no subtitle track is selected.
    if (type == u"sub") {
        QAction* off = menu->addAction(text("subtitlesOff"));
        off->setCheckable(true);
        off->setChecked(true);
        connect(off, &QAction::triggered, this, [this] { selectTrack(QStringLiteral("sub"), 0); });
    }
    for (const StreamTrack& t : tracks(type)) {
        // The label falls back from the language's display name to the title, then to the id. An
        // untitled track 3 with no language shows as "3".
        QString label = languageDisplayName(t.language);
        if (label.isEmpty())
            label = t.title.isEmpty() ? QString::number(t.id) : t.title;
        QAction* a = menu->addAction(label);
        a->setCheckable(true);
        a->setChecked(t.selected);
        if (t.selected && type == u"sub")
            menu->actions().first()->setChecked(false);
        connect(a, &QAction::triggered, this, [this, type, id = t.id] { selectTrack(type, id); });
    }
}

// Returns true when recording stopped or started, and false when it could not start. Stopping
// works without an active stream, but starting needs one.
bool StreamView::toggleRecording() {
    if (recording()) {
        const QString path = m_engine->recordFile();
        m_engine->setRecordFile({});
        send(QStringLiteral("recording"),
             {{QStringLiteral("path"), path}, {QStringLiteral("active"), false}});
        return true;
    }
    if (!m_engine->active())
        return false;
    // The path joins the record folder with a name built from the station and the current time,
    // and any missing folders are created. An empty folder setting, a failed mkpath or a folder
    // that is not writable sends "recordError" and leaves recording off.
    const QString base = m_config.recordFolder;
    const QString path =
        QDir(base).filePath(recordingRelativePath(m_config.stationName, QDateTime::currentDateTime()));
    const QFileInfo info(path);
    if (base.isEmpty() || !QDir().mkpath(info.absolutePath()) ||
        !QFileInfo(info.absolutePath()).isWritable()) {
        send(QStringLiteral("recordError"), {{QStringLiteral("path"), path}});
        return false;
    }
    m_engine->setRecordFile(path);
    send(QStringLiteral("recording"), {{QStringLiteral("path"), path}, {QStringLiteral("active"), true}});
    return true;
}

// Entering remembers the parent as m_home and becomes a top-level window covering the screen the
// view was on. Leaving goes back into m_home and fills it. setParent hides a widget, which is why
// showFullScreen or show follows it. Focus is taken back so keys still reach the view.
void StreamView::setFullScreen(bool on) {
    if (on == m_fullScreen)
        return;
    m_fullScreen = on;
    if (on) {
        m_home = parentWidget();
        QScreen* screen = this->screen();
        setParent(nullptr, Qt::Window);
        if (screen) {
            setScreen(screen);
            setGeometry(screen->geometry());
        }
        showFullScreen();
    } else {
        setParent(m_home);
        if (m_home)
            setGeometry(m_home->rect());
        show();
    }
    raise();
    setFocus();
    showControls();
}

bool StreamView::controlsVisible() const {
    return m_controls->isVisible();
}

QString StreamView::messageText() const {
    // Returns empty while the panel is hidden, even though the label may still hold an older
    // message.
    return m_messagePanel->isVisible() ? m_messageText->text() : QString();
}

// None is not a failure: it returns before touching the view or sending anything. For HttpError
// the status fills the text's placeholder, for example 404. Focus moves to the retry button so the
// keyboard lands on it.
void StreamView::showFailure(StreamFailure failure, int status) {
    QString message;
    switch (failure) {
    case StreamFailure::HttpError:
        message = text("httpError").arg(status);
        break;
    case StreamFailure::NetworkError:
        message = text("networkError");
        break;
    case StreamFailure::Codec:
        message = text("codec");
        break;
    case StreamFailure::Ended:
        message = text("ended");
        break;
    case StreamFailure::Timeout:
        message = text("timeout");
        break;
    case StreamFailure::None:
        return;
    }
    m_loading->hide();
    m_messageText->setText(message);
    m_messagePanel->show();
    m_messagePanel->raise();
    m_retry->setFocus();
    updateControls();
    send(QStringLiteral("error"),
         {{QStringLiteral("kind"), streamFailureName(failure)}, {QStringLiteral("status"), status}});
}

void StreamView::updateControls() {
    const bool paused = m_engine->paused();
    // "pause" is sent only when the state differs from the last one sent, so repeated state
    // updates do not repeat it.
    if (paused != m_lastPaused) {
        m_lastPaused = paused;
        send(QStringLiteral("pause"), {{QStringLiteral("paused"), paused}});
    }
    m_playPause->setText(paused ? text("play") : text("pause"));
    m_playPause->setAccessibleName(paused ? text("play") : text("pause"));
    m_liveBadge->setText(text("live"));
    // The badge shows only for a live stream that is playing at its edge. "Go live" stays
    // available whenever the stream is live.
    m_liveBadge->setVisible(m_engine->isLive() && !m_engine->behindLive() && !paused);
    m_live->setText(text("goLive"));
    m_live->setVisible(m_engine->isLive());
    m_mute->setText(m_engine->muted() ? text("unmute") : text("mute"));
    m_mute->setAccessibleName(m_mute->text());
    m_volume->setAccessibleName(text("volume"));
    // The signal blocker keeps the slider's valueChanged handler from sending a "volume" message
    // for a change the engine made.
    if (m_volume->value() != m_engine->volume()) {
        const QSignalBlocker block(m_volume);
        m_volume->setValue(m_engine->volume());
    }
    m_audio->setText(text("audioTracks"));
    // The audio menu appears only with two or more audio tracks, because one leaves nothing to
    // choose. The subtitle menu appears with a single track, because "Off" is always a second
    // choice.
    m_audio->setVisible(tracks(QStringLiteral("audio")).size() > 1);
    m_subtitles->setText(text("subtitles"));
    m_subtitles->setVisible(!tracks(QStringLiteral("sub")).isEmpty());
    m_recordIndicator->setText(QStringLiteral("● ") + text("recording"));
    m_recordIndicator->setVisible(recording());
    m_full->setText(text("fullscreen"));
}

void StreamView::showControls() {
    m_controls->show();
    m_controls->raise();
    unsetCursor();
    hideControlsLater();
}

void StreamView::hideControlsLater() {
    m_hideTimer.start();
}

// The surface, loading label and message panel fill the view, and the controls are a strip of
// their size-hint height along the bottom. The message panel is raised last, so it covers the bar
// while a failure shows.
void StreamView::layoutChildren() {
    m_surface->widget()->setGeometry(rect());
    m_loading->setGeometry(rect());
    m_messagePanel->setGeometry(rect());
    const int h = m_controls->sizeHint().height();
    m_controls->setGeometry(0, height() - h, width(), h);
    m_controls->raise();
    m_messagePanel->raise();
}

void StreamView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutChildren();
}

// Space, M and F11 are always handled. Arrows seek 10 s only without Ctrl, Escape only leaves full
// screen, and R acts only with Ctrl. Everything else, including Ctrl+arrows and Escape outside
// full screen, goes to QWidget, which passes it on to the parent.
void StreamView::keyPressEvent(QKeyEvent* event) {
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    switch (event->key()) {
    case Qt::Key_Space:
        togglePause();
        return;
    case Qt::Key_M:
        toggleMute();
        return;
    case Qt::Key_Left:
        if (!ctrl) {
            seekBy(-10);
            return;
        }
        break;
    case Qt::Key_Right:
        if (!ctrl) {
            seekBy(10);
            return;
        }
        break;
    case Qt::Key_F11:
        setFullScreen(!m_fullScreen);
        return;
    case Qt::Key_Escape:
        if (m_fullScreen) {
            setFullScreen(false);
            return;
        }
        break;
    case Qt::Key_R:
        if (ctrl) {
            toggleRecording();
            return;
        }
        break;
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}

bool StreamView::event(QEvent* event) {
    // In full screen the player is a window of its own: its keys are its own.
    if (event->type() == QEvent::ShortcutOverride && m_fullScreen) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Accepting the override delivers the key as an ordinary key press to keyPressEvent. Only
        // these two keys are claimed, so other keys can still trigger application shortcuts.
        if (key->key() == Qt::Key_Escape || key->key() == Qt::Key_F11) {
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

void StreamView::mouseDoubleClickEvent(QMouseEvent*) {
    setFullScreen(!m_fullScreen);
}

void StreamView::mouseMoveEvent(QMouseEvent* event) {
    showControls();
    QWidget::mouseMoveEvent(event);
}

bool StreamView::eventFilter(QObject* watched, QEvent* event) {
    // The surface covers the whole view, so its moves and double clicks are treated as the view's
    // own. Returning true keeps the double click from also reaching the surface.
    if (watched == m_surface->widget()) {
        if (event->type() == QEvent::MouseMove)
            showControls();
        else if (event->type() == QEvent::MouseButtonDblClick) {
            setFullScreen(!m_fullScreen);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace lumaro
