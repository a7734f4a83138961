#pragma once

// Shared pieces of the fuzz targets: a private scratch folder per process and a file in it holding the
// current input.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace lumaro::fuzz {

inline const QTemporaryDir& scratch() {
    static QTemporaryDir dir;
    if (!dir.isValid())
        std::abort();
    return dir;
}

// Writes the input to <scratch>/<name> and returns the path.
inline QString inputFile(const char* name, const uint8_t* data, size_t size) {
    const QString path = scratch().filePath(QString::fromLatin1(name));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::abort();
    f.write(reinterpret_cast<const char*>(data), qint64(size));
    return path;
}

inline QByteArray bytes(const uint8_t* data, size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

// A property the parser must keep; a broken one is a finding like a crash.
#define FUZZ_CHECK(cond)                                                                                     \
    do {                                                                                                     \
        if (!(cond)) {                                                                                       \
            fprintf(stderr, "property broken: %s (%s:%d)\n", #cond, __FILE__, __LINE__);                     \
            std::abort();                                                                                    \
        }                                                                                                    \
    } while (0)

} // namespace lumaro::fuzz
