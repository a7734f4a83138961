#include "info/ui/ImportUi.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

namespace lumaro {

QString chooseImportFile(QWidget* parent) {
    QFileDialog dialog(parent);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setSizeGripEnabled(true);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

QString chooseExportFile(QWidget* parent) {
    QFileDialog dialog(parent);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(QStringLiteral("M3U (*.m3u *.m3u8)"));
    dialog.setDefaultSuffix(QStringLiteral("m3u"));
    dialog.setSizeGripEnabled(true);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    QString name = dialog.selectedFiles().constFirst();
    if (!isPlaylistFileName(name))
        name += QStringLiteral(".m3u");
    return name;
}

QStringList droppedFileNames(const QMimeData* data) {
    QStringList names;
    if (!data || !data->hasUrls())
        return names;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile())
            names << url.toLocalFile();
    return names;
}

ImportDropFilter::ImportDropFilter(QWidget* window, DataFileImporter* importer)
    : QObject(window), m_window(window), m_importer(importer) {
    window->setAcceptDrops(true);
    window->installEventFilter(this);
}

bool ImportDropFilter::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_window)
        return false;
    switch (event->type()) {
    case QEvent::DragEnter: {
        auto* e = static_cast<QDragEnterEvent*>(event);
        if (!m_importer->DragEnter(droppedFileNames(e->mimeData())))
            return false;
        e->setDropAction(Qt::LinkAction);
        e->accept();
        return true;
    }
    case QEvent::DragMove: {
        auto* e = static_cast<QDragMoveEvent*>(event);
        if (m_importer->DragOver() != DragOperation::Link)
            return false;
        e->setDropAction(Qt::LinkAction);
        e->accept();
        return true;
    }
    case QEvent::Drop: {
        auto* e = static_cast<QDropEvent*>(event);
        const QStringList files = droppedFileNames(e->mimeData());
        if (!m_importer->FHandleDragDirectly)
            return false;
        e->setDropAction(Qt::LinkAction);
        e->accept();
        m_importer->DragDrop(files);
        return true;
    }
    default:
        return false;
    }
}

} // namespace lumaro
