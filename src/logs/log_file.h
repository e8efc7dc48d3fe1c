// Log file and the log report collection.
#pragma once

namespace qs {

struct LogState {};

}  // namespace qs
