#include "app/QtDialogs.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace lumaro {

namespace {
QString caption() {
    return QStringLiteral("Lumaro @ Mac");
}
} // namespace

QWidget* QtDialogs::owner() const {
    // Above the window that asks: an open modal window (the guide, the external window) or the active
    // one; the main window otherwise.
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    if (QWidget* active = QApplication::activeWindow())
        return active;
    return m_parent;
}

void QtDialogs::showError(const QString& text) {
    QMessageBox box(QMessageBox::Critical, caption(), text, QMessageBox::Ok, owner());
    box.exec();
}

void QtDialogs::showInformation(const QString& text) {
    QMessageBox box(QMessageBox::Information, caption(), text, QMessageBox::Ok, owner());
    box.exec();
}

bool QtDialogs::confirm(const QString& text) {
    QMessageBox box(QMessageBox::Question, caption(), text, QMessageBox::Yes | QMessageBox::No, owner());
    box.setDefaultButton(QMessageBox::Yes);
    return box.exec() == QMessageBox::Yes;
}

bool QtDialogs::confirmWarning(const QString& text) {
    QMessageBox box(QMessageBox::Warning, caption(), text, QMessageBox::Yes | QMessageBox::No, owner());
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

bool QtUrlOpener::OpenURL(const QString& address) {
    QString target;
    QUrl url;
    if (QFileInfo(address).isAbsolute() && QFileInfo::exists(address)) {
        target = QFileInfo(address).absoluteFilePath();
        url = QUrl::fromLocalFile(target);
    } else if (const std::optional<QString> checked = checkedWebAddress(address)) {
        target = *checked;
        url = QUrl(target, QUrl::StrictMode);
    } else {
        return false;
    }
    if (!url.isValid())
        return false;
    const QString xdgOpen = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (xdgOpen.isEmpty())
        return QDesktopServices::openUrl(url);
    // xdg-open ends at once with an error when it finds no program; a browser it starts may keep it
    // running, which counts as opened. It runs without a shell and outlives this call.
    auto* process = new QProcess(qApp);
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    QObject::connect(process, &QProcess::errorOccurred, process, [process](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart)
            process->deleteLater();
    });
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    process->start(xdgOpen, {target});
    if (!process->waitForStarted(3000))
        return false;
    if (!process->waitForFinished(m_waitMs))
        return process->state() == QProcess::Running;
    return process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
}

} // namespace lumaro
