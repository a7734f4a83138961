/*
 * Builds the wait splash as a fixed 393 by 34 dialog: a dark panel framed by four two-pixel
 * lavender edges, a centred status label and a short grey bar above the lower edge. The animation
 * timer runs only while the dialog is visible; showEvent starts it, hideEvent stops it, and each
 * tick moves the bar one step.
 */
#include "app/frmmPlsWait.h"

#include <QFont>
#include <QLabel>

namespace lumaro {

namespace {
constexpr int kBarWidth = 60;
constexpr int kTrackLeft = 2;
// The track is the inner width between the two side edges: 393 minus two edges of 2 pixels each,
// starting at x = 2.
constexpr int kTrackWidth = 389;
constexpr int kStep = 8;
} // namespace

TfrmPlsWait::TfrmPlsWait(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setWindowTitle(QStringLiteral("Bitte warten"));
    setModal(false);
    setFixedSize(393, 34);
    // Showing the splash does not take the focus from the window in use.
    setAttribute(Qt::WA_ShowWithoutActivating);

    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("panBack"));
    panel->setGeometry(0, 0, 393, 34);
    panel->setStyleSheet(QStringLiteral("#panBack { background-color: #2F2F2F; }"));
    const auto edge = [panel](int x, int y, int w, int h) {
        auto* line = new QWidget(panel);
        line->setGeometry(x, y, w, h);
        line->setStyleSheet(QStringLiteral("background-color: lavender;"));
    };
    edge(0, 0, 393, 2);
    edge(0, 32, 393, 2);
    edge(0, 0, 2, 34);
    edge(391, 0, 2, 34);

    labStatus = new QLabel(QStringLiteral("Bitte warten ..."), panel);
    labStatus->setObjectName(QStringLiteral("labStatus"));
    labStatus->setGeometry(5, 4, 385, 26);
    labStatus->setTextInteractionFlags(Qt::NoTextInteraction);
    QFont f(QStringLiteral("Lucida Grande"));
    f.setPixelSize(16);
    labStatus->setFont(f);

    m_busyBar = new QWidget(panel);
    m_busyBar->setObjectName(QStringLiteral("busyBar"));
    m_busyBar->setGeometry(kTrackLeft, 29, kBarWidth, 2);
    m_busyBar->setStyleSheet(QStringLiteral("background-color: #8A8A80;"));
    m_animation.setInterval(kFrameMs);
    connect(&m_animation, &QTimer::timeout, this, &TfrmPlsWait::nextFrame);
    FormCreate();
}

void TfrmPlsWait::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    m_animation.start();
}

void TfrmPlsWait::hideEvent(QHideEvent* event) {
    m_animation.stop();
    QDialog::hideEvent(event);
}

void TfrmPlsWait::nextFrame() {
    ++m_frames;
    const int span = kTrackWidth - kBarWidth;
    // The bar runs back and forth over span = 389 - 60 = 329 pixels. Example: frame 41 gives
    // offset 328 and x = 330; frame 42 gives 336, past the span, so x = 2 + 658 - 336 = 324.
    const int offset = (m_frames * kStep) % (2 * span);
    m_busyBar->move(kTrackLeft + (offset <= span ? offset : 2 * span - offset), m_busyBar->y());
}

void TfrmPlsWait::FormCreate() {
    labStatus->setStyleSheet(QStringLiteral("color: #CCCCC2; background: transparent;"));
    labStatus->setAlignment(Qt::AlignCenter);
}

void TfrmPlsWait::UpdateStr(const QString& text) {
    if (labStatus->text() == text)
        return;
    // repaint draws at once instead of waiting for the event loop, which may be busy with the long
    // operation.
    labStatus->setText(text);
    if (isVisible())
        labStatus->repaint();
}

QString TfrmPlsWait::statusText() const {
    return labStatus->text();
}

} // namespace lumaro
