// Part database: index and data file state.
#pragma once

namespace qs {

struct Database {};

}  // namespace qs
