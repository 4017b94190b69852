#pragma once

// The application's lifecycle as the phone reports it: active (in front, taking input), inactive
// (in front, not taking input) and background (not shown). A move between two states posts the
// lifecycle notifications of every step on the way, in order:
//
//   active -> inactive      will resign active
//   inactive -> background  did enter background
//   background -> inactive  will enter foreground
//   inactive -> active      did become active
//
// so going straight from active to background posts "will resign active" then "did enter
// background", and back "will enter foreground" then "did become active".

#include <vector>

namespace platform {

enum class ApplicationState { active, inactive, background };

// The notification names (notifications::k...) a move from `from` to `to` posts, in order; empty
// when the state does not change.
std::vector<const char*> lifecycleNotifications(ApplicationState from, ApplicationState to);

}  // namespace platform
