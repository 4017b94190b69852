#pragma once

// Facts about the device's hardware: its identifier, a readable name for the identifiers the
// library knows, and whether it is a simulator.

#include <string>

namespace platform {
class Device;
}

namespace brindlestat {

class platformAddition {
  public:
    // The hardware identifier ("iPhone3,1"); the desktop's hardware identifier stands in for it.
    static std::string platform();
    static std::string platform(const ::platform::Device& device);
    // The name of a known identifier, otherwise the identifier unchanged.
    static std::string platformString();
    static std::string platformString(const std::string& identifier);
    // True when platformString is "Simulator" or "x86_64".
    static bool isSimulator();
    static bool isSimulator(const std::string& identifier);
};

}  // namespace brindlestat
