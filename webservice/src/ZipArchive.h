#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace lumaro::webservice {

// Builds a zip archive in memory. Entry names are stored exactly as given (also names that a careless
// extractor would place outside its folder, which tests of the program need). nullopt on failure.
std::optional<QByteArray> buildZip(const std::vector<std::pair<QString, QByteArray>>& entries,
                                   QString* error = nullptr);

} // namespace lumaro::webservice
