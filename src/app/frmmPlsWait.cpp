#include "app/frmmPlsWait.h"

#include <QFont>
#include <QLabel>

namespace lumaro {

TfrmPlsWait::TfrmPlsWait(QWidget* owner, std::function<void(int)> delay)
    : QDialog(owner, Qt::SplashScreen | Qt::FramelessWindowHint), m_delay(std::move(delay)) {
    setWindowTitle(QStringLiteral("Bitte warten"));
    setModal(false);
    setFixedSize(393, 34);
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
    FormCreate();
}

void TfrmPlsWait::FormCreate() {
    labStatus->setStyleSheet(QStringLiteral("color: #CCCCC2; background: transparent;"));
    labStatus->setAlignment(Qt::AlignCenter);
}

void TfrmPlsWait::UpdateStr(const QString& text) {
    if (labStatus->text() == text)
        return;
    labStatus->setText(text);
    labStatus->repaint();
    if (m_delay)
        m_delay(2);
}

QString TfrmPlsWait::statusText() const {
    return labStatus->text();
}

} // namespace lumaro
