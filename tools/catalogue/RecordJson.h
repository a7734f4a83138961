#pragma once

#include "catalogue/REntries.h"

#include <QByteArray>
#include <QString>

namespace lumaro::tool {

// One record as one line of JSON: every field under its name in record order, texts as text (the address
// unscrambled when IsEncrypted is set), numbers and Booleans as the stored numbers, and the padding,
// Reserved, VisitBefore and the bytes after each text ("KlasseTail", ...) as hex. A length byte above
// the field's capacity is kept as "<Field>Length".
QByteArray recordToJson(const REntries& record, int scrambleKey);

// The reverse: fields left out are zero, hex shorter than its field is zero-filled. On bad input returns
// false with a message naming the field.
bool recordFromJson(const QByteArray& line, int scrambleKey, REntries& record, QString& error);

} // namespace lumaro::tool
