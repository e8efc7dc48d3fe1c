// The send decision and the forwarding note.
#include "forward/forward_note.h"


namespace qs {

// A part of exactly MINSIZE bytes is sent.
bool ForwardPart(const NetmailTables& tables, bool netmail_match, int64_t data_size) {
  return netmail_match && data_size >= tables.MINSIZE;
}

std::string ExpandMacros(std::string_view line, const MacroList& macros) {
  std::string out;
  size_t i = 0;
  while (i < line.size()) {
    bool replaced = false;
    if (line[i] == '$') {
      // The first name in list order that fits wins, so a name that begins another must come after
      // it. The inserted value is not searched again, and a "$" that starts no name is copied.
      for (const auto& [name, value] : macros) {
        if (line.substr(i, name.size()) == name) {
          out += value;
          i += name.size();
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) out.push_back(line[i++]);
  }
  return out;
}

std::string LineSafeText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto byte = static_cast<uint8_t>(c);
    if (byte >= 0x20 && byte != 0x7F) out.push_back(c);
  }
  return out;
}

bool AppendToWorkBuffer(std::string& buffer, std::string_view piece) {
  // The first test keeps the unsigned subtraction from wrapping. A piece that would fill the
  // buffer exactly is refused too, so one byte stays free.
  if (buffer.size() > kWorkBufferSize || kWorkBufferSize - buffer.size() <= piece.size()) return false;
  buffer += piece;
  return true;
}

namespace {

constexpr size_t kNoteLineMax = 126;  // with its CR the line stays within 127 characters
constexpr size_t kNoteRuleWidth = 68;

void AppendNoteLine(std::string& buffer, std::string_view text, const MacroList& macros) {
  std::string line = ExpandMacros(text, macros);
  // The cut comes after the expansion, since macro values can lengthen the line.
  if (line.size() > kNoteLineMax) line.resize(kNoteLineMax);
  // A line that does not fit is left out whole; a shorter one after it may still go in.
  if (kWorkBufferSize - buffer.size() <= line.size()) return;
  line.push_back('\r');
  AppendToWorkBuffer(buffer, line);
}

}  // namespace

std::string BuildForwardNote(const NetmailTables& tables, uint16_t recipient_zone,
                             std::string_view coding_name, int64_t data_size) {
  const MacroList macros = {
      {"$NODE", FormatAkaForZone(tables, recipient_zone)},
      {"$TYPE", std::string(coding_name)},
      {"$SIZE", std::to_string(data_size)},
  };
  // The two blanks around the name count towards the width, and an odd dash goes to the right: a
  // name of 9 characters gets 28 and 29 dashes, so head and closing rule are equally long.
  const size_t left = (kNoteRuleWidth - kForwardProgramName.size() - 2) / 2;
  const size_t right = kNoteRuleWidth - kForwardProgramName.size() - 2 - left;
  const std::string head = "[" + std::string(left, '-') + " " + std::string(kForwardProgramName) + " " +
                           std::string(right, '-') + "]";
  std::string note;
  AppendNoteLine(note, head, macros);
  for (const std::string& line : tables.ShortText) AppendNoteLine(note, line, macros);
  AppendNoteLine(note, "[" + std::string(kNoteRuleWidth, '-') + "]", macros);
  return note;
}

}  // namespace qs
