// Binkley-style outbound writer state.
#pragma once

namespace qs {

struct BinkOut {};

}  // namespace qs
