/*
 * Id helpers for every session store: newId makes 32 lower-case hex digits from 128 bits of the
 * system random source, and isWellFormedId accepts 1 to 64 lower-case letters or digits.
 */
#include "SessionStore.h"

#include <QRandomGenerator>

namespace lumaro::webservice {

bool SessionStore::isWellFormedId(const QString& id) {
    if (id.isEmpty() || id.size() > 64)
        return false;
    for (const QChar c : id)
        if (!((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')))
            return false;
    return true;
}

QString SessionStore::newId() {
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    QString id;
    for (quint32 w : words)
        id += QStringLiteral("%1").arg(w, 8, 16, QLatin1Char('0'));
    return id;
}

} // namespace lumaro::webservice
