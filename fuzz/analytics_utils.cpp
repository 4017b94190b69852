// The analytics library's text utilities on outside text: percent escaping both ways, JSON text
// reading and writing, cutting at a character, event id inference and version comparison.

#include <cstddef>
#include <cstdint>
#include <string>

#include <fuzzer/FuzzedDataProvider.h>

#include "brindlestat/QVStatsUtils.h"
#include "brindlestat/QVStatsVersionCompare.h"

using brindlestat::QVStatsUtils;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const std::size_t cut = input.ConsumeIntegral<std::uint16_t>();
    const std::string first = input.ConsumeRandomLengthString(4096);
    const std::string text = input.ConsumeRemainingBytesAsString();

    // Escaping then unescaping gives the text back.
    const std::string escaped = QVStatsUtils::encodeToPercentEscapeString(text);
    if (QVStatsUtils::decodeFromPercentEscapeString(escaped) != text) {
        __builtin_trap();
    }
    (void)QVStatsUtils::decodeFromPercentEscapeString(text);

    const std::string piece = QVStatsUtils::cutAtCharacter(text, cut);
    if (piece.size() > cut || text.compare(0, piece.size(), piece) != 0) {
        __builtin_trap();
    }

    const auto value = QVStatsUtils::parseObject(text);
    const std::string written = QVStatsUtils::stringify(value);
    if (QVStatsUtils::parseObject(written).is_null() && !value.is_null()) {
        __builtin_trap();  // what the library writes it must read back
    }
    (void)QVStatsUtils::extractEventId(value);

    const int order = brindlestat::QVStatsVersionCompare::compareVersion(first, text);
    const int reverse = brindlestat::QVStatsVersionCompare::compareVersion(text, first);
    if (order + reverse != 2) {
        __builtin_trap();  // lower one way is higher the other
    }
    return 0;
}
