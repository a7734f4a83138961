#pragma once

#include "catalogue/StationList.h"

#include <QtGlobal>

namespace lumaro {

inline constexpr int kMaxCatalogueEntries = 65534;

// A plausible synthetic catalogue for demos and benchmarks: TV stations on the TV stream markers in
// "TV - <Land>" and "TV - <Land> (Kabel)" groups, newspapers, webcams and music videos in many groups,
// about a third of them with IsEncrypted set. Entries are in memory form (plain addresses) with distinct
// identifiers. The same count and seed give the same catalogue; count is clamped to 0..65534.
StationList generateCatalogue(int count, quint32 seed);

} // namespace lumaro
