#pragma once

namespace qvmonitor {

// Registers QVRequestMonitor::resetForTesting with the process's registry of single instances
// (platform::SharedInstances), once, when the first of the monitor's process-wide parts is used:
// one reset then takes them all down together, in the order they depend on each other.
void registerSharedStateReset();

}  // namespace qvmonitor
