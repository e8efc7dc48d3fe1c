#include "decode/message_shortening.h"

#include "run/session.h"

namespace qs {

std::string ShorteningNote(std::string_view coding_name, bool fido) {
  std::string note = "[... QorvSift/2 1.24e has removed coded ";
  note += coding_name;
  note += " data ...]";
  if (note.size() > 80) note.resize(80);
  note += fido ? "\r" : "\r\n";
  return note;
}

void BeginMessage(Session&) {}
void ShortenBlock(Session&, uint8_t) {}
void EndMessage(Session&) {}

}  // namespace qs
