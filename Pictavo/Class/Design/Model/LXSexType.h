#pragma once

// The sex chosen for a predicted baby on the creation screens.

namespace pictavo {

enum class LXSexType { male, female };

}  // namespace pictavo
