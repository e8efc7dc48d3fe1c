// The reader of text files, and the message fields every reader fills.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace qs {

struct InputContext;

// Text file: one message, and a new one at every TEXTMARK line.
void ReadTextFile(const InputContext& context);

// Clears the part record being built and the message fields the readers set.
void StartMessageRecord(const InputContext& context);
// Copies the message fields (subject, area, part mark, netmail data) into the
// part record being built. Runs before BeginMessage, which parses the subject
// in the record.
void StoreMessageFields(const InputContext& context);
// Copies only the area and the netmail destination (address, source
// directory, input kind) into the part record: for a netmail whose kludge
// lines, read after BeginMessage, complete its area. The subject, part mark,
// file name and numbers that BeginMessage took from the subject stay.
void StoreDestinationFields(const InputContext& context);

}  // namespace qs
