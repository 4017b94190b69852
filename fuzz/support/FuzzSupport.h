#pragma once

// Helpers shared by the fuzz targets that run the application's code: a whole test platform per input
// (virtual time, a manual main queue, files in a fresh temporary directory) whose network is a script
// answering every request with the fuzzer's bytes, and a quiet console.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "Platform/testing/ScriptedUrlLoader.h"
#include "Platform/testing/TestPlatform.h"

namespace lumora_fuzz {

// The input as text (bytes kept as they are).
inline std::string text(const std::uint8_t* data, std::size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

// Console lines are kept in memory but not written to standard error: the fuzzer's own output stays
// readable and writing thousands of lines a second would slow every run.
void quietConsole();

// A test platform installed for one input. Every request the code under test sends is answered with
// `status` and `body` (content type `contentType`) unless the target scripts other answers on `loader`.
// The bundle is the shipped resources folder (read only).
class FuzzPlatform {
  public:
    FuzzPlatform();
    ~FuzzPlatform();
    FuzzPlatform(const FuzzPlatform&) = delete;
    FuzzPlatform& operator=(const FuzzPlatform&) = delete;

    void answerEverything(int status, std::string body, std::string contentType = "application/json");
    // Runs the main queue, and what background work queues back onto it, until nothing is left.
    void drain();

    platform::testing::TestPlatform platform;
    std::shared_ptr<platform::testing::ScriptedUrlLoader> loader;
};

}  // namespace lumora_fuzz
