// The reference server's JSON reading: client documents (with the nesting limit), values read back
// from its database, and writing a value read either way.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "Json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto parsed = refserver::parseJson(text)) {
        const std::string written = refserver::dumpJson(*parsed);
        // What the server writes is JSON it reads back.
        if (!refserver::parseJson(written)) {
            __builtin_trap();
        }
    }
    const auto stored = refserver::parseStored(std::string(text));
    (void)refserver::dumpJson(stored);
    return 0;
}
