#pragma once

#include <QDialog>

#include <functional>

class QLabel;

namespace lumaro {

// The small, non-modal wait splash that tells what a long blocking operation is doing.
class TfrmPlsWait : public QDialog {
    Q_OBJECT
public:
    // delay: the main window's Delay, used to paint a new text at once.
    explicit TfrmPlsWait(QWidget* owner, std::function<void(int)> delay = {});

    // Shows a new status text; the same text again does nothing.
    void UpdateStr(const QString& text);
    QString statusText() const;

    QLabel* labStatus = nullptr;

private:
    void FormCreate();

    std::function<void(int)> m_delay;
};

} // namespace lumaro
