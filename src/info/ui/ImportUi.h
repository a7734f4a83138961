#pragma once

#include "catalogue/DataFileImport.h"

#include <QObject>
#include <QString>
#include <QStringList>

class QMimeData;
class QWidget;

namespace lumaro {

// The import's file-open dialog: an existing file, no type filter; empty when cancelled.
QString chooseImportFile(QWidget* parent);

// The export's save dialog for a playlist; empty when cancelled. A name without ".m3u" or ".m3u8" gets
// ".m3u".
QString chooseExportFile(QWidget* parent);

// The local file names a drag carries, in order; empty for other drags.
QStringList droppedFileNames(const QMimeData* data);

// Lets a window take dropped files: drags that carry file names are answered with Link and their files
// are imported one after the other; other drags go to the window's own handling.
class ImportDropFilter : public QObject {
    Q_OBJECT
public:
    // Installs itself on window (and switches its drops on); the window owns the filter.
    ImportDropFilter(QWidget* window, DataFileImporter* importer);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_window;
    DataFileImporter* m_importer;
};

} // namespace lumaro
