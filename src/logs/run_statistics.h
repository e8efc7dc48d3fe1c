// Run counters and the lifetime summary.
#pragma once

namespace qs {

struct RunStatistics {};

}  // namespace qs
