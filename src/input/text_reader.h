// The reader of text files, and the message fields every reader fills.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace qs {

struct Session;

// Text file: one message, and a new one at every TEXTMARK line.
void ReadTextFile(Session& session);

// Clears the part record being built and the message fields the readers set.
void StartMessageRecord(Session& session);
// Copies the message fields (subject, area, part mark, netmail data) into the
// part record being built. Runs before BeginMessage, which parses the subject
// in the record.
void StoreMessageFields(Session& session);
// Copies only the area and the netmail destination (address, source
// directory, input kind) into the part record: for a netmail whose kludge
// lines, read after BeginMessage, complete its area. The subject, part mark,
// file name and numbers that BeginMessage took from the subject stay.
void StoreDestinationFields(Session& session);

}  // namespace qs
