// lumora-server: the local reference server. Runs until SIGINT or SIGTERM.

#include <csignal>
#include <cstdio>
#include <iostream>

#include "Options.h"
#include "ReferenceServer.h"

// Parses the command line into help, an error message or server options: help prints the usage and
// exits 0, an error prints it with the usage and exits 2. SIGINT and SIGTERM are blocked before
// the server starts, so only the sigwait at the end collects them, and SIGPIPE is ignored so a
// write to a closed peer fails with an error instead of ending the process. A failed start exits
// 1; otherwise it prints the worker id or the listening address, waits for a signal, stops the
// server and exits 0.
int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    auto parsed = refserver::parseCommandLine(args);
    if (std::holds_alternative<refserver::HelpRequested>(parsed)) {
        std::cout << refserver::usageText();
        return 0;
    }
    if (const auto* error = std::get_if<std::string>(&parsed)) {
        std::cerr << "lumora-server: " << *error << "\n" << refserver::usageText();
        return 2;
    }

    // Signals are taken by sigwait below; every thread started from here on inherits the mask.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    refserver::ReferenceServer server(std::move(std::get<refserver::ServerOptions>(parsed)));
    if (const auto error = server.start()) {
        std::cerr << "lumora-server: " << *error << "\n";
        return 1;
    }
    if (server.role() == refserver::ServerRole::Worker) {
        std::cout << "working as " << server.generation().workerId() << std::endl;
    } else {
        std::cout << "listening on " << server.host() << ":" << server.port() << std::endl;
    }

    int received = 0;
    sigwait(&signals, &received);
    std::cerr << "lumora-server: stopping\n";
    server.stop();
    return 0;
}
