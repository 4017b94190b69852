#pragma once

// The registry of single instances lives in Platform/SharedInstance.h; these names keep code that
// still includes this header under its former name building.

#include "Platform/SharedInstance.h"

namespace pictavo {
using platform::SharedInstance;
using platform::SharedInstances;
}  // namespace pictavo
