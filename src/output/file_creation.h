// File creation state.
#pragma once

namespace qs {

struct OutputState {};

}  // namespace qs
