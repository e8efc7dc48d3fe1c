// Message framing and the shortening of the copied mail.
#include "decode/message_shortening.h"

#include "config/settings.h"
#include "decode/block_scanner.h"
#include "config/area_matching.h"
#include "input/input_files.h"
#include "input/line_reader.h"
#include "input/subject_parsing.h"
#include "run/session.h"

namespace qs {
namespace {

bool FirstPiece(uint16_t number) { return number == 0 || number == 1 || number == kNoNumber; }

// After the copy changed at [from, to) by `delta` bytes, positions behind the
// change move with it; positions inside the removed range end up behind the
// new text.
void MovePositions(Session& session, int64_t from, int64_t to, size_t text_size, int64_t delta) {
  auto move = [&](int64_t& pos) {
    if (pos < 0) return;
    if (pos >= to) {
      pos += delta;
    } else if (pos > from) {
      pos = from + static_cast<int64_t>(text_size);
    }
  };
  for (DecoderState& d : session.scanner.decoders.state) {
    move(d.first_line);
    move(d.end_line);
    move(d.last_line_end);
  }
  move(session.input.line_position);
  move(session.input.body_end);
}

}  // namespace

std::string ShorteningNote(std::string_view coding_name, bool fido) {
  std::string note = "[... QorvSift/2 1.24e has removed coded ";
  note += coding_name;
  note += " data ...]";
  if (note.size() > 80) note.resize(80);
  note += fido ? "\r" : "\r\n";
  return note;
}

void BeginMessage(Session& session) {
  InputState& input = session.input;
  MessageContext& m = input.message;
  BeginMessageScan(session);
  m.message_open = true;
  m.message_decoded = false;
  m.modify_mode = ModifyModeFor(session.areas, m.kind, m.area);
  m.message_modified = false;
  m.body_start = input.out.Position();

  PartRecord& part = session.scanner.part;
  part.date = session.clock.Today();
  SubjectNumbers numbers;
  NameFromSubject(part.subject, numbers);
  SplitFromSubject(part.part_mark, session.settings.SPLITTEXT, numbers);
  PartFromSubject(part.part_mark, session.settings.CRITICALSUBJLEN, numbers);
  part.file_name = numbers.file_name.substr(0, kFileNameMax);
  part.name_found = numbers.name_found ? 1 : 0;
  part.split_number = numbers.split_number;
  part.split_total = numbers.split_total;
  part.part_number = numbers.part_number;
  part.part_total = numbers.part_total;
}

void ShortenBlock(Session& session, BlockClose close) {
  InputState& input = session.input;
  MessageContext& m = input.message;
  OutputCopy& out = input.out;
  // Every kept part comes through here: the message now holds stored data.
  m.message_decoded = true;
  input.file.data_bytes += session.scanner.part.data_size;
  if (!out.active || out.failed) return;
  Scanner& scanner = session.scanner;
  // A forwarded part is cut out whatever the area's mode says.
  std::string forward_note;
  const bool forward = scanner.forward_note && scanner.forward_note(scanner.part, forward_note);
  if (!forward && m.modify_mode != ModifyShorten && m.modify_mode != ModifyMayDelete) return;
  DecoderState& d = ActiveDecoder(scanner);
  if (d.first_line < 0) return;

  int64_t end_line;
  switch (close) {
    case BlockClose::ByThisLine:
      end_line = input.LineEnd();
      break;
    case BlockClose::BeforeThisLine:
      end_line = d.end_line >= 0 ? d.end_line : input.line_position;
      break;
    case BlockClose::Later:
    default:
      if (d.ended && d.last_line_end >= 0) {
        end_line = d.last_line_end;  // the text behind its last line stays
      } else if (d.end_line >= 0) {
        end_line = d.end_line;       // up to the next non-empty line
      } else if (input.body_end >= 0) {
        end_line = input.body_end;   // the block ran to the end of its message
      } else {
        end_line = input.line_position;
      }
      break;
  }
  const int64_t from = d.first_line;
  if (end_line < from || end_line > out.Position()) return;

  const bool fido = m.kind == KindFidoPacket || m.kind == KindFidoMessage;
  const std::string note =
      forward ? forward_note : ShorteningNote(CodingTypeName(scanner.part.coding_type), fido);
  if (!ReplaceOutputRange(input, from, end_line, note)) {
    session.error.SetIfClear(kErrFileWrite);
    return;
  }
  if (forward) scanner.part.forward = 1;
  const int64_t delta = static_cast<int64_t>(note.size()) - (end_line - from);
  MovePositions(session, from, end_line, note.size(), delta);
  d.first_line = -1;
  d.end_line = -1;
  m.message_modified = true;
  input.file_changed = true;
}

void EndMessage(Session& session) {
  InputState& input = session.input;
  MessageContext& m = input.message;
  EndMessageScan(session);
  if (!m.message_open) return;
  m.message_open = false;
  if (m.message_decoded) {
    const PartRecord& part = session.scanner.part;
    const int64_t body_size = input.out.Position() - m.body_start;
    const bool later_piece = !FirstPiece(part.split_number) || !FirstPiece(part.part_number);
    const bool remove = m.modify_mode == ModifyDelete ||
                        (m.modify_mode == ModifyMayDelete && body_size < 256 && later_piece);
    if (remove && TruncateOutput(input, m.message_start)) {
      input.line_position = input.out.Position();
      session.stats.messages_deleted += 1;
      m.message_modified = false;
      input.message_deleted = true;
      input.file_changed = true;
    }
    m.message_decoded = false;
    input.file.decoded += 1;
    session.stats.messages_decoded += 1;
  }
  if (m.message_modified) session.stats.messages_shortened += 1;
  input.body_end = -1;
}

}  // namespace qs
