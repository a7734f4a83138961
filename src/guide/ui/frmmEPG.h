#pragma once

#include "catalogue/REntries.h"
#include "common/Dialogs.h"
#include "guide/GuideData.h"
#include "service/HttpRequester.h"

#include <QAbstractItemView>
#include <QDialog>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <vector>

class QLabel;
class QPushButton;
class QTableWidget;
class QWidget;

namespace lumaro {

class Localisation;
class SettingsStore;

// What the guide window takes from the main window.
struct GuideEnvironment {
    HttpRequester* http = nullptr;                                // required
    std::function<QString(const QString& Action)> buildScriptURL; // required
    std::function<const StationList&()> stations;                 // required
    Localisation* localisation = nullptr;                         // required
    SettingsStore* settings = nullptr;                            // required
    Dialogs* dialogs = nullptr;                                   // required
    const Clock* clock = nullptr;                                 // required
    QString timeFormat = systemShortTimeFormat();                 // of the local times outside Europe
    // The main window's wait splash; may be empty.
    std::function<void(QWidget* owner, const QString& caption, const QString& text)> showSplash;
    std::function<void()> hideSplash;
    // Programmes the program read itself (the user's lists) running at a moment (seconds since the epoch),
    // shown beside the service's answer; may be empty.
    std::function<std::vector<OwnProgramme>(qint64 moment)> ownProgrammes;
};

// The TV guide: what runs now or at 20:15 on the catalogued TV stations.
class TfrmEPG : public QDialog {
    Q_OBJECT
public:
    explicit TfrmEPG(GuideEnvironment env, QWidget* owner = nullptr);

    // Asks for the guide; then runs when the answer was shown (or its failure reported). A request still
    // out ignores further updates.
    void UpdateData(QString rTime, QString rStation, std::function<void()> then = {});
    bool requestRunning() const { return m_requestRunning; }
    // Closing cancels a request still out.
    void done(int result) override;
    bool IsOutsideEurope() const;

    void StartTimerTimer();
    void btnNowClick();
    void btn2015Click();
    void btnCloseClick();
    void lvEPGCellDblClick();
    // The description of the row for every column but the first; empty for column 0.
    QString lvEPGGetCellToolTip(int column, int row) const;

    // The programmes of the last answer, and the station chosen by a double click (empty: none).
    const std::vector<REPG>& programmes() const { return EPG; }
    const QString& selectedStation() const { return SelStation; }
    QSize minimumFormSize() const { return {FMinFormWidth, FMinFormHeight}; }
    // The first update waits for this timer (started by the constructor).
    QTimer& startTimer() { return StartTimer; }

private:
    int FMinFormWidth = 0, FMinFormHeight = 0;
    std::vector<REPG> EPG;
    QString FInitialCaption;
    QString SelStation;

    QWidget* panTop = nullptr;
    QWidget* panBottom = nullptr;
    QPushButton* btnNow = nullptr;
    QPushButton* btn2015 = nullptr;
    QPushButton* btnClose = nullptr;
    QTableWidget* lvEPG = nullptr;
    QLabel* labDetails = nullptr; // the selected programme's description
    QTimer StartTimer;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
    void buildLayout();
    void fillTable(std::vector<REPG> rows);
    QString tr(const QString& text) const;
    void hideSplash();
    void showDetails(int row);
    void cancelRequest();
    // Fills the table from an answer; false (after saying so) when the answer is too short.
    // moment: what the update asked for (seconds since the epoch), for the own programmes beside the answer.
    bool showAnswer(const QByteArray& body, bool outside, qint64 moment);
    void showTipOnce();
    void afterNow(const std::function<void()>& then);
    void update2015(const std::function<void()>& then);

    GuideEnvironment m_env;
    bool m_requestRunning = false;
    bool m_failed = false; // an update failed: the window closes with Rejected when its chain is over
    CallbackGuard m_guard;
};

// The TV station list that the guide's choice plays through.
struct GuideStationList {
    QPointer<QAbstractItemView> view;      // column 1 holds the station names
    std::function<void()> showAllStations; // may be empty
    std::function<void(int row)> play;     // the list's double-click handler for a row
};

// The main window's guide command: opens the guide (modal, without waiting for it) and returns it. When it
// closes with a chosen station, that station plays through the TV station list: playChosenStation.
TfrmEPG* actEPGExecute(const GuideEnvironment& env, QWidget* owner, GuideStationList list);

// Selects the first row of the list whose Shorten'ed name is text and, 250 ms later, plays it with the
// list's double-click handler, unless the list is gone or another row is current by then. When the list
// does not show the station, showAllStations switches it to all stations and it is looked up again.
void playChosenStation(const QString& text, const GuideStationList& list);

} // namespace lumaro
