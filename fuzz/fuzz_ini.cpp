// INI files: the settings files and anything else read through IniFile.
#include "FuzzSupport.h"

#include "settings/IniFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace lumaro;
    const IniFile ini = IniFile::parse(fuzz::bytes(data, size));
    // What the writer produces reads back to the same document.
    const QByteArray written = ini.serialize();
    FUZZ_CHECK(IniFile::parse(written).serialize() == written);
    return 0;
}
