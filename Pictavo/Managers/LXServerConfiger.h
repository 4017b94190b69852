#pragma once

// Endpoint addresses: turns an API name ("HomeTagList") into the absolute address of that endpoint
// for the current server mode, read from the "ServerConfig" resource of the main bundle.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "Pictavo/Managers/LXServerTemplateActionType.h"

namespace pictavo {

// User-defaults key of the stored server mode (an integer).
inline constexpr const char* kMZServerModeArchivalKey = "MZServerModeArchivalKey";
// The address resource in the main bundle.
inline constexpr const char* kLXServerConfigResource = "ServerConfig.json";

enum class MZServerMode : int {
    Debug = 1,
    Preview = 2,
    Release = 3,
};

// Integers 0 to 3 convert to a mode (0 carries no name and is looked up as release); any other
// integer does not.
std::optional<MZServerMode> MZServerModeFromInteger(long long value);

class LXServerConfiger {
  public:
    static LXServerConfiger& shareInstance();

    // The resource's top dictionary, read on first use; empty when the resource is absent or unreadable.
    const nlohmann::json& serverDict();
    // The stored mode, read on first use: 1 or 2 give that mode, anything else release.
    MZServerMode serverMode();
    // Changes the in-memory mode (the debug server switch); storing it is the caller's business.
    void setServerMode(MZServerMode mode) { serverMode_ = mode; }

    // The address of `name` for the current mode; "" when it is not configured.
    std::string getServerUrl(const std::string& name);
    // The address of `name` for `mode`; "" when it is not configured.
    std::string getServerUrl(const std::string& name, MZServerMode mode);

  private:
    std::optional<nlohmann::json> serverDict_;
    std::optional<MZServerMode> serverMode_;
};

// Text used in place of an address for the kind UN_KNOWN; no request can reach it.
inline constexpr const char* kLXUnknownEndpoint = "UN_KNOWN";

// API names of a kind's generation and status endpoints; nullopt for UN_KNOWN.
std::optional<std::string> generateApiName(LXServerTemplateActionType kind);
std::optional<std::string> statusApiName(LXServerTemplateActionType kind);

// The address of a kind's generation / status endpoint in the current mode; "UN_KNOWN" for UN_KNOWN.
std::string generateEndpointName(LXServerTemplateActionType kind);
std::string statusEndpointName(LXServerTemplateActionType kind);

}  // namespace pictavo
