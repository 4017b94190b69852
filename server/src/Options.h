#pragma once

// The command line of lumora-server.

#include <string>
#include <variant>
#include <vector>

#include "ReferenceServer.h"

namespace refserver {

struct HelpRequested {};

// The options, a request for the usage text, or an error message.
std::variant<ServerOptions, HelpRequested, std::string> parseCommandLine(
    const std::vector<std::string>& args);

std::string usageText();

}  // namespace refserver
