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
// part record being built.
void StoreMessageFields(Session& session);

}  // namespace qs
