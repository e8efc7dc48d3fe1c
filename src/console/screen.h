// Screen, keyboard and window layer: the 80 x 25 cell model and the window stack.
#pragma once

namespace qs {

struct Screen {};

}  // namespace qs
