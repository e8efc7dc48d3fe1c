// Fuzz target: one stored message (*.MSG) through a decoding run.
#include "fuzz_targets.h"
#include "reader_fuzz.h"

namespace qs::fuzz {

int FuzzMessageReader(const uint8_t* data, size_t size) { return FuzzReader(MailKind::StoredMessage, data, size); }

}  // namespace qs::fuzz
