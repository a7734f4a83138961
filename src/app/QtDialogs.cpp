#include "app/QtDialogs.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QUrl>

namespace lumaro {

namespace {
QString caption() {
    return QStringLiteral("Lumaro @ Mac");
}
} // namespace

void QtDialogs::showError(const QString& text) {
    QMessageBox box(QMessageBox::Critical, caption(), text, QMessageBox::Ok, m_parent);
    box.exec();
}

void QtDialogs::showInformation(const QString& text) {
    QMessageBox box(QMessageBox::Information, caption(), text, QMessageBox::Ok, m_parent);
    box.exec();
}

bool QtDialogs::confirm(const QString& text) {
    QMessageBox box(QMessageBox::Question, caption(), text, QMessageBox::Yes | QMessageBox::No, m_parent);
    box.setDefaultButton(QMessageBox::Yes);
    return box.exec() == QMessageBox::Yes;
}

bool QtDialogs::confirmWarning(const QString& text) {
    QMessageBox box(QMessageBox::Warning, caption(), text, QMessageBox::Yes | QMessageBox::No, m_parent);
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void QtUrlOpener::OpenURL(const QString& address) {
    const QUrl url = QFileInfo::exists(address) ? QUrl::fromLocalFile(QFileInfo(address).absoluteFilePath())
                                                : QUrl(address);
    if (url.isValid() && QDesktopServices::openUrl(url))
        return;
    QProcess::startDetached(QStringLiteral("xdg-open"), {address});
}

} // namespace lumaro
