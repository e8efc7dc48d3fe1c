// Input file list, the input buffer and the temporary copy.
#pragma once

namespace qs {

struct InputState {};

}  // namespace qs
