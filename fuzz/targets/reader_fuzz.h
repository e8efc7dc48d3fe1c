// The shared body of the four reader targets: one mail file through a
// decoding run with a [MODIFYAREA] mode chosen by the first input byte.
#pragma once
#include <cstddef>
#include <cstdint>

namespace qs::fuzz {

enum class MailKind { Text, Packet, StoredMessage, ZConnect };

int FuzzReader(MailKind kind, const uint8_t* data, size_t size);

}  // namespace qs::fuzz
