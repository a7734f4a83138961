// Logos as the cache prepares them: whatever bytes a server answers for a logo's address are decoded,
// scaled and stored as PNG, or skipped. A stored one must be a PNG no larger than a logo.
#include "FuzzSupport.h"

#include "library/ui/LogoImage.h"

#include <QCoreApplication>
#include <QImage>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // Image format plugins are found as in the program.
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace lumaro;
    const QByteArray out = prepareLogo(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (!out.isEmpty()) {
        QImage image;
        FUZZ_CHECK(image.loadFromData(out, "PNG"));
        FUZZ_CHECK(!image.isNull() && image.width() <= kLogoSide && image.height() <= kLogoSide);
    }
    return 0;
}
