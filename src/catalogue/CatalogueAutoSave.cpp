#include "catalogue/CatalogueAutoSave.h"

#include "catalogue/StationCatalogue.h"

namespace lumaro {

CatalogueAutoSave::CatalogueAutoSave(StationCatalogue& catalogue, int delayMs) : m_catalogue(catalogue) {
    m_timer.setSingleShot(true);
    m_timer.setInterval(delayMs);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { save(); });
}

void CatalogueAutoSave::changed() {
    m_catalogue.setDataFileChanged(true);
    if (!m_timer.isActive())
        m_timer.start();
}

void CatalogueAutoSave::save() {
    // A failed save leaves the catalogue marked changed; the exit saves it again.
    if (m_catalogue.dataFileChanged())
        m_catalogue.SaveSenderList();
}

} // namespace lumaro
