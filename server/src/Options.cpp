/*
 * Turns the server's command-line arguments into ServerOptions, or into a help request or an error
 * message. When the program is installed, the installed layout supplies the default web pages and
 * first catalogue. Each option then takes the next argument as its value and has that value
 * checked against its allowed range. Arguments are read left to right and the first problem ends
 * the parse. The required options are checked only after the loop, so their order does not matter.
 */
#include "Options.h"

#include <charconv>
#include <cmath>

#include "Platform/InstallLayout.h"

namespace refserver {

std::string usageText() {
    return "usage: lumora-server --port N --data DIR [--host 127.0.0.1] [--stage-seconds S] [--seed FILE]\n"
           "                     [--www DIR] [--threads N] [--database TEXT] [--role all|api|worker]\n"
           "                     [--lease-seconds S] [--telemetry-days N]\n"
           "  --port N            port to listen on; 0 picks a free one (printed on the first line)\n"
           "  --data DIR          directory of the database and the stored files (created when missing)\n"
           "  --host ADDRESS      address to listen on (default 127.0.0.1)\n"
           "  --stage-seconds S   duration of each generation stage (default 3)\n"
           "  --seed FILE         read the home catalogue from FILE at start, replacing the stored one\n"
           "  --www DIR           directory of the web pages (default: share/lumora-server/www beside an\n"
           "                      installed program, else the source tree's server/www)\n"
           "  --threads N         HTTP worker threads, one per connection being served (default 512)\n"
           "  --database TEXT     sqlite:PATH, or a PostgreSQL connection string (postgresql://... or\n"
           "                      key=value ...); default: SQLite in DIR/lumora.db\n"
           "  --role ROLE         all (default): answer and make pictures; api: answer and queue tasks;\n"
           "                      worker: make the pictures of queued tasks (no port). api and worker need\n"
           "                      PostgreSQL; --data names the file directory every process shares\n"
           "  --lease-seconds S   how long a worker's claim on a task lasts without renewal (default 30)\n"
           "  --telemetry-days N  collected telemetry older than this is deleted (default 30)\n";
}

// Options may repeat, and the last one wins. A value is taken whatever it looks like, so "--www
// --help" sets wwwDir to "--help" rather than asking for help. --help counts only where an option
// name is expected: "--port 80 --help" gives HelpRequested, while "--bogus x --help" gives
// "unknown option --bogus".
std::variant<ServerOptions, HelpRequested, std::string> parseCommandLine(
    const std::vector<std::string>& args) {
    ServerOptions options;
    // An installed server reads its pages and its first catalogue from <prefix>/share/lumora-server.
    if (const auto installed = platform::installedDataDir("lumora-server", "catalogue.json")) {
        options.wwwDir = *installed / "www";
        options.defaultSeedFile = *installed / "catalogue.json";
    }
    bool hasPort = false;
    bool hasData = false;
    // The index moves two places per option, once here and once when the value is taken, so names
    // and values alternate.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h") {
            return HelpRequested{};
        }
        // Every option other than help needs a value. An option left last, such as a trailing
        // "--port" or even an unknown name, fails here before its name is checked.
        if (i + 1 >= args.size()) {
            return "missing value after " + arg;
        }
        const std::string& value = args[++i];
        // Accepts only a plain decimal integer that fills the whole value and lies in low..high.
        // from_chars rejects a leading space or plus sign, "8080x" fails the end check, and
        // "70000" parses but fails the port's range. A number too large for int leaves out
        // unchanged and sets an error code.
        auto integer = [&](int low, int high, int& out) {
            const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), out);
            return ec == std::errc() && end == value.data() + value.size() && out >= low && out <= high;
        };
        if (arg == "--port") {
            if (!integer(0, 65535, options.port)) {
                return "--port takes a number from 0 to 65535";
            }
            hasPort = true;
        } else if (arg == "--data") {
            if (value.empty()) {
                return std::string("--data takes a directory");
            }
            options.dataDir = value;
            hasData = true;
        } else if (arg == "--host") {
            if (value.empty()) {
                return std::string("--host takes an address");
            }
            options.host = value;
        } else if (arg == "--stage-seconds") {
            char* end = nullptr;
            const double seconds = std::strtod(value.c_str(), &end);
            // The empty check is needed because strtod stops at the start of an empty string,
            // which is also its end, so it would pass as 0. isfinite turns away "nan" and "inf",
            // which strtod accepts; an exponent such as "1e2" passes as 100.
            if (value.empty() || end != value.c_str() + value.size() || !std::isfinite(seconds) ||
                seconds < 0 || seconds > 3600) {
                return std::string("--stage-seconds takes a number from 0 to 3600");
            }
            options.stageSeconds = seconds;
        } else if (arg == "--lease-seconds") {
            char* end = nullptr;
            const double seconds = std::strtod(value.c_str(), &end);
            if (value.empty() || end != value.c_str() + value.size() || !std::isfinite(seconds) ||
                seconds < 0.1 || seconds > 3600) {
                return std::string("--lease-seconds takes a number from 0.1 to 3600");
            }
            options.leaseSeconds = seconds;
        } else if (arg == "--database") {
            if (value.empty()) {
                return std::string("--database takes sqlite:PATH or a PostgreSQL connection string");
            }
            options.database = value;
        } else if (arg == "--role") {
            if (value == "all") {
                options.role = ServerRole::All;
            } else if (value == "api") {
                options.role = ServerRole::Api;
            } else if (value == "worker") {
                options.role = ServerRole::Worker;
            } else {
                return std::string("--role takes all, api or worker");
            }
        } else if (arg == "--seed") {
            // Neither path is checked here, and an empty value is kept as given.
            options.seedFile = value;
        } else if (arg == "--www") {
            options.wwwDir = value;
        } else if (arg == "--threads") {
            if (!integer(4, 4096, options.threads)) {
                return std::string("--threads takes a number from 4 to 4096");
            }
        } else if (arg == "--telemetry-days") {
            if (!integer(1, 3650, options.telemetryDays)) {
                return std::string("--telemetry-days takes a number from 1 to 3650");
            }
        } else {
            return "unknown option " + arg;
        }
    }
    // A worker listens on no port, so only a worker may leave out --port; every role needs --data.
    if (!hasData || (!hasPort && options.role != ServerRole::Worker)) {
        return std::string("--port and --data are required (a worker needs no port)");
    }
    return options;
}

}  // namespace refserver
