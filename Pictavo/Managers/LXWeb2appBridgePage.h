#pragma once

// The hidden Facebook landing page on the platform's web content: a hidden web view with the script
// bridge (only the web-pages origin reaches it) and the module "app" registered, through which the
// manager's events reach the page.

#include <functional>
#include <memory>

#include "Pictavo/Managers/LXWeb2appLandingPage.h"

namespace pictavo {

// Null when the platform has no web content.
std::unique_ptr<LXWeb2appLandingPage> LXWeb2appMakeBridgePage(LXWeb2appPageEvents events);

}  // namespace pictavo
