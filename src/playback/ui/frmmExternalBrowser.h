#pragma once

#include "playback/NavigationPolicy.h"
#include "playback/PlaybackState.h"
#include "playback/ui/PlayerWebView.h"

#include <QDialog>
#include <QString>
#include <QTimer>

#include <functional>

class QPushButton;
class QStackedWidget;
class QWebEngineView;

namespace lumaro {

class Dialogs;
class Localisation;
class UrlOpener;

// What the external window takes from its opener.
struct ExternalBrowserEnvironment {
    Dialogs* dialogs = nullptr;           // required
    UrlOpener* urlOpener = nullptr;       // required
    Localisation* localisation = nullptr; // optional: German texts without it
    PlaybackState* playback = nullptr;    // the player's state, whose pass counter the window shares;
                                          // none: a counter of the window's own
    QString userAgent;                    // of the TV view
    AddressMarkers markers = AddressMarkers::fromBuildSettings();
    // Optional: streams play in the stream player, whose messages go here.
    std::function<std::optional<StreamPlayerConfig>(const QString& url)> streamPlayer;
    std::function<void(const PlayerMessage& message)> playerEvent;
};

// A window of its own for an entry, or for the help and account pages: one web view under the reduced
// navigation policy, Back, Forward and Close below it. Shown modally by its opener.
class TfrmExternalBrowser : public QDialog {
    Q_OBJECT
public:
    TfrmExternalBrowser(ExternalBrowserEnvironment env, QWidget* owner);
    ~TfrmExternalBrowser() override;

    // The address the window loads at its start (GoURL; none: it closes with result 2) and its caption
    // (GoName). Both are dropped when the window closes.
    void setTarget(const QString& GoURL, const QString& GoName);
    QString goURL() const { return m_goURL; }
    QString goName() const { return m_goName; }
    // The window's web view.
    PlayerWebView* browser() const { return m_browser_external; }
    // Shows or hides Back and Forward, then brings their state up to date.
    void EnableNavButtons(bool Enable);
    void ToggleBrowserControls();

    // The view's navigation policy (reduced: internal commands run nothing here).
    bool browser_externalShouldNavigate(const QString& AURL, NavigationType ANavigationAction);
    void btnBrowser_CloseClick();

    void done(int result) override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate();
    void FormClose();
    void FormStartTimerTimer();
    void GlimmerAnalyzeTimerTimer();
    void browser_externalNavigateComplete(const QString& AURL);
    void btnBrowser_BackClick();
    void btnBrowser_ForwardClick();
    QString translate(const QString& text) const;

    ExternalBrowserEnvironment m_env;
    PlaybackState m_ownPlayback; // the pass counter when the opener shares none
    // The window's analysis runs on its own timer with its own running flag, also when it shares the
    // player's pass counter.
    bool m_analyzing = false;
    bool m_closed = false;
    int m_minFormWidth = 0;
    int m_minFormHeight = 0;
    QString m_goURL;
    QString m_goName;

    QWidget* m_tabBottom = nullptr;
    QPushButton* m_btnBrowser_Close = nullptr;
    QPushButton* m_btnBrowser_Back = nullptr;
    QPushButton* m_btnBrowser_Forward = nullptr;
    QWidget* m_panSplitter_Bottom = nullptr;
    QStackedWidget* m_tabControl_Ext = nullptr;
    QWidget* m_tabContent = nullptr;
    QWebEngineView* m_browser_externalView = nullptr;
    PlayerWebView* m_browser_external = nullptr;
    QTimer m_formStartTimer;
    QTimer m_glimmerAnalyzeTimer;
};

} // namespace lumaro
