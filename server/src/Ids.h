#pragma once

// Identifiers, tokens and the checks that incoming identifiers are well formed.

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace refserver {

// `bytes` random bytes from the system's cryptographic generator, as lower-case hexadecimal.
std::string randomHex(std::size_t bytes);

// SHA-256 of `text` as lower-case hexadecimal; upload tokens are stored only in this form.
std::string sha256Hex(std::string_view text);

// Task identifiers sort by creation: twelve hexadecimal digits of a strictly increasing millisecond
// count, then sixteen random ones. The board pages by comparing identifiers, so paging keeps working
// when the task named by the cursor has been deleted.
class TaskIdGenerator {
  public:
    // Continues after the newest identifier already issued (empty when there is none).
    void resumeAfter(std::string_view newestId);
    std::string next(std::int64_t nowMs);

  private:
    std::atomic<std::int64_t> last_{0};
};

bool isTaskId(std::string_view text);
// A stored file's name: 32 lower-case hexadecimal digits and ".jpg".
bool isFileName(std::string_view text);
// Identifiers chosen by clients or operators (device, campaign page, template): 1 to 128 characters of
// letters, digits and "-_.:" (a lone "." or ".." is refused).
bool isSafeToken(std::string_view text, std::size_t maxLength = 128);
// Text fields stored as given: at most `maxLength` bytes and no control characters.
bool isPlainText(std::string_view text, std::size_t maxLength);

}  // namespace refserver
