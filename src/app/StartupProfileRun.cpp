/*
 * Drives a scripted start-up benchmark through the real main window and records timing marks as it
 * goes. When the window reports it has started, a one-shot paint watcher is attached to the TV
 * list, and then the TV button is clicked. That watcher's first paint triggers the follow-up
 * chosen by the profile mode. In "all" mode, openOthers walks the remaining pages one timer step
 * at a time. In "stream" mode, playStream selects an entry and plays it. All steps reach widgets
 * by object name, and the timers use the window as their context object.
 */
#include "app/StartupProfileRun.h"

#include "app/frmmMain.h"
#include "browser/ui/CategoryPage.h"
#include "browser/ui/StationTableModel.h"
#include "common/StartupProfile.h"
#include "playback/ui/PlayerController.h"

#include <QEvent>
#include <QPointer>
#include <QTableView>
#include <QTimer>
#include <QToolButton>

#include <cstring>

namespace lumaro {

namespace {

// Marks the first paint of a widget after it was installed, then goes.
class FirstPaint : public QObject {
public:
    // The filter is a child of the widget, so Qt deletes it with the widget if no paint ever
    // comes; stage must outlive the object, which string literals do.
    FirstPaint(QWidget* widget, const char* stage, std::function<void()> then)
        : QObject(widget), m_stage(stage), m_then(std::move(then)) {
        widget->installEventFilter(this);
    }
    // It fires at most once, because the filter is removed on the first paint; it returns false so
    // the paint itself still runs normally.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            // After the paint event has been handled.
            QTimer::singleShot(0, watched, [stage = m_stage, then = m_then] {
                startupProfile::mark(stage);
                if (then)
                    then();
            });
            deleteLater();
        }
        return false;
    }

private:
    const char* m_stage;
    std::function<void()> m_then;
};

// Looks the button up among all of the window's descendants by object name; if the name is not
// found, nothing happens and no error is reported.
void click(TfrmMain& window, const char* button) {
    if (auto* b = window.findChild<QToolButton*>(QString::fromLatin1(button)))
        b->click();
}

// next indexes both tables; 3 is one past their end and finishes the run. Trace: 0 opens Zeitungen
// after 1.5 s, 1 opens Webcam 1.5 s later, 2 opens Musicvideo, and then 3 marks "all-opened" at
// once, about 4.5 s in total.
void openOthers(TfrmMain* window, int next) {
    static const char* const buttons[] = {"btnGoto_Zeitungen", "btnGoto_Webcam", "btnGoto_Musicvideo"};
    static const char* const marks[] = {"opened-Zeitungen", "opened-Webcam", "opened-Musicvideo"};
    if (next == 3) {
        startupProfile::mark("all-opened");
        return;
    }
    // Each page stays open for a while, as a person would look at it.
    QTimer::singleShot(1500, window, [window, next] {
        click(*window, "btnGoto_Back");
        click(*window, buttons[next]);
        startupProfile::mark(marks[next]);
        openOthers(window, next + 1);
    });
}

} // namespace

// Plays the TV entry of that name as Enter on its row would, and marks when the stream plays.
void playStream(TfrmMain* window, const QString& name) {
    CategoryPage* tv = window->page(Category::TV);
    StationTableModel* model = tv->model();
    // A linear scan where the first row whose name matches wins.
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->name(row) != name)
            continue;
        // A new connection is made on every call, and it marks on every "playing" event, not only
        // the first one.
        QObject::connect(window->player(), &PlayerController::streamEvent, window,
                         [](Category, const PlayerMessage& message) {
                             if (message.event == u"playing")
                                 startupProfile::mark("stream-playing");
                         });
        // playCurrentRow plays the view's current row, so the row must be made current first.
        tv->stationView()->setCurrentIndex(model->index(row, StationTableModel::ColSender));
        startupProfile::mark("play-stream");
        tv->playCurrentRow();
        return;
    }
    startupProfile::mark("stream-entry-missing");
}

// The mode is read once, here; the two flags cannot both be true because each compares the same
// string against a different word.
void driveStartupProfile(TfrmMain& window) {
    if (!startupProfile::enabled())
        return;
    const bool all = std::strcmp(startupProfile::mode(), "all") == 0;
    const bool stream = std::strcmp(startupProfile::mode(), "stream") == 0;
    // Queued, so the lambda runs on a later event-loop turn, after the code that emitted started
    // has returned.
    QObject::connect(
        &window, &TfrmMain::started, &window,
        [w = QPointer<TfrmMain>(&window), all, stream] {
            startupProfile::mark("window-shown");
            auto* table = w->findChild<QTableView*>(QStringLiteral("lvStations_TV"));
            if (!table)
                return;
            // The watcher goes on the viewport because that is the widget that paints the rows; it
            // is installed before the click that opens the page.
            new FirstPaint(table->viewport(), "list-shown", [w, all, stream] {
                if (all && w)
                    openOthers(w, 0);
                // The list's own start (its web view) first, then the entry.
                if (stream && w)
                    QTimer::singleShot(1000, w, [w] { playStream(w, QStringLiteral("Demo Live HLS")); });
            });
            startupProfile::mark("click-tv");
            click(*w, "btnGoto_TV");
        },
        Qt::QueuedConnection);
}

} // namespace lumaro
