// The catalogue tool's JSON lines.
#include "FuzzSupport.h"

#include "RecordJson.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace lumaro;
    using namespace lumaro::tool;
    constexpr int kKey = 4711;
    REntries record{};
    QString error;
    if (!recordFromJson(fuzz::bytes(data, size), kKey, record, error))
        return 0;
    // An accepted line writes back to a line that reads to the same record.
    REntries again{};
    FUZZ_CHECK(recordFromJson(recordToJson(record, kKey), kKey, again, error));
    FUZZ_CHECK(std::memcmp(&record, &again, sizeof record) == 0);
    return 0;
}
