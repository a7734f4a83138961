#pragma once

#include "playback/NavigationPolicy.h"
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
    int* glimmerAnalyzeCount = nullptr;   // the main window's pass counter; none: the window's own
    QString userAgent;                    // of the TV view
    AddressMarkers markers = AddressMarkers::fromBuildSettings();
    // Optional: streams play in the built-in player page, whose messages go here.
    std::function<std::optional<PlayerPageConfig>(const QString& url)> streamPlayer;
    std::function<void(const PlayerMessage& message)> playerEvent;
};

// A window of its own for an entry, or for the help and account pages: one web view under the reduced
// navigation policy, Back, Forward and Close below it. Shown modally by its opener.
class TfrmExternalBrowser : public QDialog {
    Q_OBJECT
public:
    TfrmExternalBrowser(ExternalBrowserEnvironment env, QWidget* owner);
    ~TfrmExternalBrowser() override;

    // Shows or hides Back and Forward, then brings their state up to date.
    void EnableNavButtons(bool Enable);
    void ToggleBrowserControls();

    int FMinFormWidth = 0;
    int FMinFormHeight = 0;
    QString GoURL;
    QString GoName;

    QWidget* tabBottom = nullptr;
    QPushButton* btnBrowser_Close = nullptr;
    QPushButton* btnBrowser_Back = nullptr;
    QPushButton* btnBrowser_Forward = nullptr;
    QWidget* panSplitter_Bottom = nullptr;
    QStackedWidget* tabControl_Ext = nullptr;
    QWidget* tabContent = nullptr;
    QWebEngineView* browser_externalView = nullptr;
    PlayerWebView* browser_external = nullptr;
    QTimer FormStartTimer;
    QTimer GlimmerAnalyzeTimer;
    int GlimmerAnalyzeTimerTag = 0;

    void FormStartTimerTimer();
    void GlimmerAnalyzeTimerTimer();
    bool browser_externalShouldNavigate(const QString& AURL, NavigationType ANavigationAction);
    void browser_externalNavigateComplete(const QString& AURL);
    void btnBrowser_BackClick();
    void btnBrowser_ForwardClick();
    void btnBrowser_CloseClick();

    void done(int result) override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate();
    void FormClose();
    QString translate(const QString& text) const;

    ExternalBrowserEnvironment m_env;
    int m_ownAnalyzeCount = 5;
    bool m_closed = false;
};

} // namespace lumaro
