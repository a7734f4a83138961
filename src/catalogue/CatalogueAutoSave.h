#pragma once

#include <QTimer>

namespace lumaro {

class StationCatalogue;

// Writes a changed catalogue soon after the change (the catalogue's own atomic save, its modification
// time kept), so a crash or a kill loses at most the last few seconds. The first change starts the
// clock; later ones within the delay ride along.
class CatalogueAutoSave {
public:
    static constexpr int kDefaultDelayMs = 2000;

    explicit CatalogueAutoSave(StationCatalogue& catalogue, int delayMs = kDefaultDelayMs);

    // Marks the catalogue changed and schedules the save.
    void changed();
    bool pending() const { return m_timer.isActive(); }

private:
    void save();

    StationCatalogue& m_catalogue;
    QTimer m_timer;
};

} // namespace lumaro
