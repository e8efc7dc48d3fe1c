// Memory budget of the block cache.
#pragma once

namespace qs {

struct MemoryBudget {};

}  // namespace qs
