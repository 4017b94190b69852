#pragma once

// Running a helper program of the desktop (xdg-open, xdg-mime) without a shell: arguments are
// passed as they are, so an address cannot inject a command.

#include <optional>
#include <string>
#include <vector>

namespace platform::posix {

struct ProgramRun {
    int exitStatus = -1;  // the program's exit status; -1 when it could not run or was killed
    std::string output;   // what it wrote to its standard output
};

// Runs `argv` (argv[0] looked up in PATH) with standard input and error on /dev/null, waits for it
// and collects its output (at most `maxOutput` bytes are kept). Blocking.
ProgramRun runProgram(const std::vector<std::string>& argv, std::size_t maxOutput = 64 * 1024);

}  // namespace platform::posix
