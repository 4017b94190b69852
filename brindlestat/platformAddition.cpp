/*
 * Reads the device's model identifier from the platform services and maps a fixed set of known
 * identifiers to readable names; the overloads without arguments read the shared device and pass
 * it on.
 */
#include "brindlestat/platformAddition.h"

#include <map>

#include "Platform/Services.h"

namespace brindlestat {

std::string platformAddition::platform(const ::platform::Device& device) {
    return device.modelIdentifier();
}

std::string platformAddition::platform() {
    return platform(*::platform::services().device);
}

std::string platformAddition::platformString(const std::string& identifier) {
    static const std::map<std::string, std::string> kNames{
        {"iPhone1,1", "iPhone 1G"},        {"iPhone1,2", "iPhone 3G"},
        {"iPhone2,1", "iPhone 3GS"},       {"iPhone3,1", "iPhone 4"},
        {"iPhone3,2", "Verizon iPhone 4"}, {"iPod1,1", "iPod Touch 1G"},
        {"iPod2,1", "iPod Touch 2G"},      {"iPod3,1", "iPod Touch 3G"},
        {"iPod4,1", "iPod Touch 4G"},      {"iPad1,1", "iPad"},
        {"iPad2,1", "iPad 2 (WiFi)"},      {"iPad2,2", "iPad 2 (GSM)"},
        {"iPad2,3", "iPad 2 (CDMA)"},      {"i386", "Simulator"},
    };
    const auto it = kNames.find(identifier);
    // Unknown identifiers come back unchanged, which is how isSimulator can match "x86_64"
    // although the table lacks it.
    return it == kNames.end() ? identifier : it->second;
}

std::string platformAddition::platformString() {
    return platformString(platform());
}

bool platformAddition::isSimulator(const std::string& identifier) {
    const auto name = platformString(identifier);
    // "i386" is caught through its mapped name, "x86_64" as the unmapped identifier itself.
    return name == "Simulator" || name == "x86_64";
}

bool platformAddition::isSimulator() {
    return isSimulator(platform());
}

}  // namespace brindlestat
