/*
 * Runs a program directly with posix_spawnp, with its standard output captured through a pipe and
 * its input and error tied to /dev/null, then reaps it. The parent reads until end of file,
 * keeping at most maxOutput bytes, and only then waits. The returned ProgramRun holds the output
 * and, for a normal exit, the exit status.
 */
#include "Platform/posix/Subprocess.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace platform::posix {

ProgramRun runProgram(const std::vector<std::string>& argv, std::size_t maxOutput) {
    ProgramRun run;
    if (argv.empty()) {
        return run;
    }
    int pipeEnds[2];
    // O_CLOEXEC keeps both pipe ends out of the child, except for the copy that the dup2 action
    // places on descriptor 1.
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) {
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    pid_t child = -1;
    const int spawned = ::posix_spawnp(&child, args[0], &actions, nullptr, args.data(), environ);
    // The parent's write end is closed in both outcomes, so that read sees end of file once the
    // child exits.
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    if (spawned != 0) {
        ::close(pipeEnds[0]);
        return run;
    }
    char buffer[4096];
    // Reading goes on past maxOutput, dropping the extra bytes, so the child never blocks on a
    // full pipe.
    for (;;) {
        const ssize_t n = ::read(pipeEnds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        // keep is the part that still fits. With maxOutput 65536, 65000 bytes kept and 4096 read,
        // 536 are appended; once the buffer is full, zero. The inner min keeps the subtraction
        // from wrapping.
        const auto keep =
            std::min(static_cast<std::size_t>(n), maxOutput - std::min(maxOutput, run.output.size()));
        run.output.append(buffer, keep);
    }
    ::close(pipeEnds[0]);
    int status = 0;
    // waitpid is retried on EINTR; any other failure returns with exitStatus still -1.
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            return run;
        }
    }
    // A child ended by a signal leaves exitStatus at -1.
    if (WIFEXITED(status)) {
        run.exitStatus = WEXITSTATUS(status);
    }
    return run;
}

}  // namespace platform::posix
