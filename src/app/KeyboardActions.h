#pragma once

#include <QObject>

class QAction;
class QMenu;

namespace lumaro {

class CategoryPage;
class MprisService;
struct PlayerMessage;
class StreamView;
class TfrmMain;

// The main window's keyboard commands beyond its designed actions: the start page and the four category
// pages, the filter field, Stop, the player's full screen, the stream player's sound and subtitle tracks,
// recording, and zapping through the shown list. They sit in the menu "Ansicht" with their shortcuts.
// Owned by the window.
class KeyboardActions : public QObject {
    Q_OBJECT
public:
    explicit KeyboardActions(TfrmMain* window);

    // The category page shown; none on the start page.
    CategoryPage* currentPage() const;
    void updateEnabled();
    void setFullScreen(bool on);
    bool fullScreen() const { return m_fullScreen; }
    // The stream player of the shown page while it plays; nullptr otherwise.
    StreamView* currentStream() const;
    // Plays the entry `step` rows below (negative: above) the current one of the shown list.
    bool zap(int step);
    MprisService* mediaKeys() const { return m_mpris; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fillTrackMenu(QMenu* menu, const QString& type);
    void streamEvent(const PlayerMessage& message);

    TfrmMain* m_w;
    QAction* m_actGotoStart = nullptr;   // Alt+Left
    QAction* m_actGotoPage[4] = {};      // Ctrl+1 .. Ctrl+4: TV, newspapers, webcams, music videos
    QAction* m_actFocusFilter = nullptr; // Ctrl+F
    QAction* m_actStop = nullptr;        // Esc, while something plays
    QAction* m_actFullScreen = nullptr;  // F11
    QAction* m_actRecord = nullptr;      // Ctrl+R: "Aufnehmen" while a stream plays
    QAction* m_actNextEntry = nullptr;   // Ctrl+Down: the next entry of the shown list
    QAction* m_actPrevEntry = nullptr;   // Ctrl+Up: the previous one
    QMenu* m_audioMenu = nullptr;        // "Tonspur"
    QMenu* m_subtitleMenu = nullptr;     // "Untertitel"
    MprisService* m_mpris = nullptr;     // the media keys
    QMenu* m_menu = nullptr;
    bool m_fullScreen = false;
    bool m_wasMaximized = false;
};

} // namespace lumaro
