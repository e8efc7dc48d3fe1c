// Coded-block recognition over message lines.
#pragma once

namespace qs {

struct Scanner {};

}  // namespace qs
