#pragma once

// The ad network a web-to-app user came from; stored as 0 (TikTok) or 1 (Facebook).

#include <string>

namespace pictavo {

enum class LXWeb2appSource { TikTok = 0, Facebook = 1 };

// "tiktok" / "facebook": the network's name in events and deep links.
inline std::string LXWeb2appSourceWireName(LXWeb2appSource source) {
    return source == LXWeb2appSource::Facebook ? "facebook" : "tiktok";
}

}  // namespace pictavo
