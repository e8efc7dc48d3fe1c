// Fuzz target: one Fido packet through a decoding run.
#include "fuzz_targets.h"
#include "reader_fuzz.h"

namespace qs::fuzz {

int FuzzPacketReader(const uint8_t* data, size_t size) { return FuzzReader(MailKind::Packet, data, size); }

}  // namespace qs::fuzz
