/*
 * Provides file dialogs for importing a file and exporting an M3U playlist, and a filter that
 * turns files dropped on a window into calls on a DataFileImporter.
 */
#include "info/ui/ImportUi.h"

#include "common/ui/LinkDrop.h"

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
    // A cancelled dialog or an empty selection returns an empty string.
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
    // A chosen name that isPlaylistFileName rejects gets ".m3u" appended, even when it already has
    // another extension.
    if (!isPlaylistFileName(name))
        name += QStringLiteral(".m3u");
    return name;
}

QStringList droppedFileNames(const QMimeData* data) {
    QStringList names;
    if (!data || !data->hasUrls())
        return names;
    // Only local files are kept, so a drop of web links alone gives an empty list.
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
    // Events of other watched objects are passed on unhandled.
    if (watched != m_window)
        return false;
    return takeLinkDrop(
        event,
        {
            .enter = [this](const QMimeData* data) { return m_importer->DragEnter(droppedFileNames(data)); },
            .move = [this](const QMimeData*) { return m_importer->DragOver() == DragOperation::Link; },
            .drop = [this](const QMimeData*) { return m_importer->FHandleDragDirectly; },
            .dropped = [this](const QMimeData* data) { m_importer->DragDrop(droppedFileNames(data)); },
        });
}

} // namespace lumaro
