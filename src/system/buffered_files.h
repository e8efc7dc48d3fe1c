// Buffered file table: 8 slots and the 32768-byte block cache.
#pragma once

namespace qs {

struct BufferedFileTable {};

}  // namespace qs
