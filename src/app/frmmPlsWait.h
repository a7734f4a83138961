#pragma once

#include <QDialog>
#include <QTimer>

class QLabel;

namespace lumaro {

// The small, non-modal wait splash that tells what a long operation is doing. While shown, a bar slides
// along its lower edge, so a running request is visibly alive.
class TfrmPlsWait : public QDialog {
    Q_OBJECT
public:
    static constexpr int kFrameMs = 40;

    explicit TfrmPlsWait(QWidget* owner);

    // Shows a new status text at once; the same text again does nothing.
    void UpdateStr(const QString& text);
    QString statusText() const;
    // Frames the sliding bar has moved since the splash was shown.
    int animationFrames() const { return m_frames; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void FormCreate();
    void nextFrame();

    QLabel* labStatus = nullptr;
    QWidget* m_busyBar = nullptr;
    QTimer m_animation;
    int m_frames = 0;
};

} // namespace lumaro
