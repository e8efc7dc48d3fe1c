// Message framing and the shortening of the copied mail.
#include "decode/message_shortening.h"

#include "config/area_matching.h"
#include "config/settings.h"
#include "decode/block_scanner.h"
#include "decode/scan_context.h"
#include "decode/subject_parsing.h"
#include "logs/run_statistics.h"
#include "system/dates.h"
#include "system/error_code.h"

namespace qs {
namespace {

// Zero and kNoNumber count as a first piece too, so only a number above 1 that isn't kNoNumber
// lets EndMessage treat the message as a later piece.
bool FirstPiece(uint16_t number) { return number == 0 || number == 1 || number == kNoNumber; }

// After the copy changed at [from, to) by `delta` bytes, positions behind the
// change move with it; positions inside the removed range end up behind the
// new text.
void MovePositions(const ScanContext& scan, int64_t from, int64_t to, size_t text_size, int64_t delta) {
  // With from 100, to 400 and a 60-byte text, delta is -240: 400 becomes 160, 250 also becomes
  // 160, and 100 stays. Negative positions mean unset and must stay so.
  auto move = [&](int64_t& pos) {
    if (pos < 0) return;
    if (pos >= to) {
      pos += delta;
    } else if (pos > from) {
      pos = from + static_cast<int64_t>(text_size);
    }
  };
  // All decoders are adjusted, not just the active one, because each may hold positions in the
  // same copy.
  for (DecoderState& d : scan.scanner.decoders.state) {
    move(d.first_line);
    move(d.end_line);
    move(d.last_line_end);
  }
  move(scan.mail.line_position);
  move(scan.mail.body_end);
}

}  // namespace

// The text is cut to 80 bytes before the line end is added, so a long coding name can't cost the
// note its line break.
std::string ShorteningNote(std::string_view coding_name, bool fido) {
  std::string note = "[... QorvSift/2 1.24e has removed coded ";
  note += coding_name;
  note += " data ...]";
  if (note.size() > 80) note.resize(80);
  note += fido ? "\r" : "\r\n";
  return note;
}

void BeginMessage(const ScanContext& scan) {
  ScannedMail& mail = scan.mail;
  MessageContext& m = mail.message;
  BeginMessageScan(scan);
  m.message_open = true;
  m.message_decoded = false;
  m.modify_mode = ModifyModeFor(scan.areas, m.kind, m.area);
  m.message_modified = false;
  m.body_start = mail.out.Position();

  PartRecord& part = scan.scanner.part;
  part.date = scan.clock.Today();
  SubjectNumbers numbers;
  NameFromSubject(part.subject, numbers);
  SplitFromSubject(part.part_mark, scan.settings.SPLITTEXT, numbers);
  PartFromSubject(part.part_mark, scan.settings.CRITICALSUBJLEN, numbers);
  // A longer name is cut to its first kFileNameMax characters.
  part.file_name = numbers.file_name.substr(0, kFileNameMax);
  part.name_found = numbers.name_found ? 1 : 0;
  part.split_number = numbers.split_number;
  part.split_total = numbers.split_total;
  part.part_number = numbers.part_number;
  part.part_total = numbers.part_total;
}

// Marks the message as decoded and counts the data even when the copy is left alone. The cut
// itself needs an active copy, a mode that allows it or a forward note, and a known first line.
void ShortenBlock(const ScanContext& scan, BlockClose close) {
  ScannedMail& mail = scan.mail;
  MessageContext& m = mail.message;
  OutputCopy& out = mail.out;
  // Every kept part comes through here: the message now holds stored data.
  m.message_decoded = true;
  mail.file.data_bytes += scan.scanner.part.data_size;
  if (!out.active || out.failed()) return;
  Scanner& scanner = scan.scanner;
  // A forwarded part is cut out whatever the area's mode says.
  std::string forward_note;
  const bool forward = scanner.forward_note && scanner.forward_note(scanner.part, forward_note);
  if (!forward && m.modify_mode != ModifyShorten && m.modify_mode != ModifyMayDelete) return;
  DecoderState& d = ActiveDecoder(scanner);
  // Also stops a second cut of the same block, since first_line is cleared after a successful one.
  if (d.first_line < 0) return;

  int64_t end_line;
  switch (close) {
    case BlockClose::ByThisLine:
      end_line = mail.LineEnd();
      break;
    case BlockClose::BeforeThisLine:
      end_line = d.end_line >= 0 ? d.end_line : mail.line_position;
      break;
    case BlockClose::Later:
    default:
      // The most exact end comes first; each later choice is used only when those before it are
      // unset.
      if (d.ended && d.last_line_end >= 0) {
        end_line = d.last_line_end;  // the text behind its last line stays
      } else if (d.end_line >= 0) {
        end_line = d.end_line;       // up to the next non-empty line
      } else if (mail.body_end >= 0) {
        end_line = mail.body_end;   // the block ran to the end of its message
      } else {
        end_line = mail.line_position;
      }
      break;
  }
  const int64_t from = d.first_line;
  // An empty range passes and merely inserts the note; a reversed one, or one beyond what has been
  // written, is dropped.
  if (end_line < from || end_line > out.Position()) return;

  const bool fido = m.kind == KindFidoPacket || m.kind == KindFidoMessage;
  const std::string note =
      forward ? forward_note : ShorteningNote(CodingTypeName(scanner.part.coding_type), fido);
  if (!scan.copy.ReplaceRange(from, end_line, note)) {
    // A full disk says so (107); any other failed edit is a write error.
    scan.error.SetIfClear(IsDiskFull(mail.out.failure) ? kErrDiskFull : kErrFileWrite);
    return;
  }
  if (forward) scanner.part.forward = 1;
  const int64_t delta = static_cast<int64_t>(note.size()) - (end_line - from);
  // Needed after every successful edit, or the stored positions would still describe the copy
  // before it.
  MovePositions(scan, from, end_line, note.size(), delta);
  d.first_line = -1;
  d.end_line = -1;
  m.message_modified = true;
  mail.file_changed = true;
}

// The scan is ended on every call, but the open flag lets the deletion and the counting run once
// per message.
void EndMessage(const ScanContext& scan) {
  ScannedMail& mail = scan.mail;
  MessageContext& m = mail.message;
  EndMessageScan(scan);
  if (!m.message_open) return;
  m.message_open = false;
  if (m.message_decoded) {
    const PartRecord& part = scan.scanner.part;
    const int64_t body_size = mail.out.Position() - m.body_start;
    const bool later_piece = !FirstPiece(part.split_number) || !FirstPiece(part.part_number);
    // Under ModifyMayDelete, piece 2 with a 200-byte body goes, while piece 1, or a body of 256
    // bytes, stays. The size is taken after any shortening.
    const bool remove = m.modify_mode == ModifyDelete ||
                        (m.modify_mode == ModifyMayDelete && body_size < 256 && later_piece);
    if (remove && scan.copy.CutBack(m.message_start)) {
      mail.line_position = mail.out.Position();
      scan.stats.messages_deleted += 1;
      // Keeps a deleted message from being counted as shortened below.
      m.message_modified = false;
      mail.message_deleted = true;
      mail.file_changed = true;
    }
    m.message_decoded = false;
    mail.file.decoded += 1;
    scan.stats.messages_decoded += 1;
  }
  if (m.message_modified) scan.stats.messages_shortened += 1;
  // A stale value would otherwise serve ShortenBlock as the end of a block in a later message.
  mail.body_end = -1;
}

}  // namespace qs
