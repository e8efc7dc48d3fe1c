// Fuzz target: one text file through a decoding run.
#include "fuzz_targets.h"
#include "reader_fuzz.h"

namespace qs::fuzz {

int FuzzTextReader(const uint8_t* data, size_t size) { return FuzzReader(MailKind::Text, data, size); }

}  // namespace qs::fuzz
