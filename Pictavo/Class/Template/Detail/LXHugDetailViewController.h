#pragma once

// The hug result: the sticker result's screen design, one picture per page.

#include "Pictavo/Class/Template/Detail/LXStickersDetailViewController.h"

namespace pictavo {

class LXHugDetailViewController : public LXStickersDetailViewController {};

}  // namespace pictavo
