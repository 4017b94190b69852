// The analytics library's stored records and upload answers: records whose stored text (the
// "params" column of the store, as another version or a damaged disk may have left it) is the input,
// read back and sent by the client's uploader in the normal or the legacy format, and the log service's
// answer to that upload (status and body) also from the input.
// Input: the mode byte (bit 0: legacy format), the answer's status (two bytes), the stored text
// (libFuzzer's length-prefixed split), then the answer's body.

#include <cstddef>
#include <cstdint>
#include <string>

#include <fuzzer/FuzzedDataProvider.h>
#include <sqlite3.h>

#include "brindlestat/QVStats.h"
#include "brindlestat/QVStatsDatabase.h"
#include "support/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const bool legacy = input.ConsumeBool();
    const int status = input.ConsumeIntegralInRange<int>(100, 599);
    const std::string stored = input.ConsumeRandomLengthString(size);
    const std::string answer = input.ConsumeRemainingBytesAsString();

    lumora_fuzz::FuzzPlatform fuzz;
    fuzz.answerEverything(status, answer);

    {
        auto store = brindlestat::QVStatsDatabase::sharedInstance();
        brindlestat::QVStatsClientEvent record;
        record.userParams = {{"action", "fuzz"}, {"ex", {{"n", 1}}}};
        store->insertLog(record);
        record.isCachable = true;
        store->insertLog(record);
        auto connection = store->getDatabase();
        sqlite3_stmt* statement = nullptr;
        if (connection &&
            sqlite3_prepare_v2(connection.get(), "update trans_logs set params = ? where id = 1", -1,
                               &statement, nullptr) == SQLITE_OK) {
            sqlite3_bind_text(statement, 1, stored.data(), static_cast<int>(stored.size()), SQLITE_TRANSIENT);
            sqlite3_step(statement);
        }
        sqlite3_finalize(statement);
    }

    auto client = brindlestat::QVStats::sharedInstance();
    client->setup([legacy](brindlestat::QVStats& stats) {
        stats.setReceiverUrl("http://127.0.0.1:18080/sdk-log");
        stats.setAppKey(std::string("fuzz"));
        stats.setLegacyMode(legacy);
    });
    client->forceUpload();
    client->waitUntilIdle(std::chrono::seconds(5));
    fuzz.drain();
    client->waitUntilIdle(std::chrono::seconds(5));
    return 0;
}
