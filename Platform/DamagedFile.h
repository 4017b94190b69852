#pragma once

// Setting aside a file that cannot be used (a defaults store that does not parse, a SQLite file
// that is not a database), so that nothing overwrites it before someone looks.

#include <filesystem>
#include <system_error>

namespace platform {

class Clock;

struct SetAsideResult {
    std::filesystem::path aside;  // where the file went
    std::error_code error;        // the rename's failure; the file is still in place then
};

// Renames `file` to "<file>.corrupt-<seconds since 1970>" (then "-1", "-2", ... when that name is
// taken), with the time read from `clock` (services().clock when null; 0 when none is installed),
// and moves its SQLite companions ("-journal", "-wal", "-shm"), which belong to it, along beside
// it. Prints nothing: the caller says what the file was and why it went.
SetAsideResult setAsideDamagedFile(const std::filesystem::path& file, const Clock* clock = nullptr);

}  // namespace platform
