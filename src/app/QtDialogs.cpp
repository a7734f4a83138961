/*
 * Shows modal message boxes over the window set with setParentWindow, and opens files or web
 * addresses with the desktop's handler. Because the parent is a QPointer, a destroyed window
 * leaves the boxes without a parent.
 */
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
    // Enter accepts a plain question, but it declines a warning, whose default is No.
    box.setDefaultButton(QMessageBox::Yes);
    return box.exec() == QMessageBox::Yes;
}

bool QtDialogs::confirmWarning(const QString& text) {
    QMessageBox box(QMessageBox::Warning, caption(), text, QMessageBox::Yes | QMessageBox::No, m_parent);
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void QtUrlOpener::OpenURL(const QString& address) {
    QString target;
    QUrl url;
    // An existing absolute path is taken first; anything else has to pass checkedWebAddress, or it
    // is dropped.
    if (QFileInfo(address).isAbsolute() && QFileInfo::exists(address)) {
        target = QFileInfo(address).absoluteFilePath();
        url = QUrl::fromLocalFile(target);
    } else if (const std::optional<QString> checked = checkedWebAddress(address)) {
        target = *checked;
        url = QUrl(target, QUrl::StrictMode);
    } else {
        return;
    }
    if (url.isValid() && QDesktopServices::openUrl(url))
        return;
    // Reached when the address is invalid or openUrl fails; the started process is not checked.
    QProcess::startDetached(QStringLiteral("xdg-open"), {target});
}

} // namespace lumaro
