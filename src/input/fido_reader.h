// The reader of Fido packets and stored messages (layouts in fido_format.h).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace qs {

struct InputContext;

// Fido packet: the 58-byte packet header, packed messages, the terminating zero word.
void ReadPacket(const InputContext& context);
// The message loop: kind 2 (packed messages) or 4 (one stored message).
void ReadFidoMessages(const InputContext& context, uint8_t kind);

}  // namespace qs
