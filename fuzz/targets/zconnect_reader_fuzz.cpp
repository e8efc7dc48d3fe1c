// Fuzz target: one ZConnect buffer through a decoding run.
#include "fuzz_targets.h"
#include "reader_fuzz.h"

namespace qs::fuzz {

int FuzzZconnectReader(const uint8_t* data, size_t size) { return FuzzReader(MailKind::ZConnect, data, size); }

}  // namespace qs::fuzz
