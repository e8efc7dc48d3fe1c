// Coded-block recognition over message lines.
//
// The readers hand every body line of a message to ScanLine, between
// BeginMessageScan and EndMessageScan (both reached through BeginMessage and
// EndMessage of message_shortening.h). ScanLine first lets an open block take
// the line, then looks for header lines ("begin", "section", "filetime", MIME
// Content- headers, the BinHex banner, PGP armour, the SPLIT kludge), then
// tries the four line decoders on it as the start of a block without header.
//
// Life of a part: candidate (a decoder accepted lines into its private buffer)
// -> committed (CommitBlock: ScanMode set, a part begun with the database's
// part writer, the candidate's bytes moved into it, later lines decoded
// straight into the space the writer hands out and committed by FlushStaging)
// -> finished (FinishPart: the writer keeps the part and appends its record,
// finds it stored already, or drops it).
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "database/coding_type.h"
#include "database/database.h"
#include "decode/line_decoders.h"
#include "decode/message_shortening.h"  // kEndMarkNone, kEndMarkEnd
#include "decode/scan_context.h"

namespace qs {


// A "Content-Type: message/partial" header (RFC 2046) of the message being
// scanned: the message is one piece of a posting that was split into several
// messages. Its parameters give the pieces of one posting a common P-mark
// (from the id) and their numbers; the first piece holds the header of the
// encapsulated message, whose MIME headers announce the coded block.
enum class PartialState : uint8_t {
  None,           // no such header in this message
  Header,         // in the message's header, behind the message/partial line
  Encapsulated,   // first piece: in the encapsulated message's header
  Body,           // in the body of the piece
};

struct PartialPiece {
  PartialState state = PartialState::None;
  bool continuation_lines = false;  // lines that begin with a blank continue the header
  int32_t number = -1;              // number=; -1 = not given
  int32_t total = -1;               // total=; -1 = not given
  std::string id;                   // id=
};

struct Scanner {
  CodingType scan_mode = CodingType::None;  // ScanMode: coding of the open block
  DecoderIndex active = kDecoderUu;         // Active: decoder of the open block
  bool in_pgp_armor = false;                // InPgpArmor
  bool seek_mime_name = false;              // SeekMimeName
  bool scan_open = false;                   // ScanOpen: a message start was seen, its end not yet
  PartialPiece partial;                     // message/partial header of this message
  DecoderSet decoders;                      // the four DecoderState records and their buffers

  // The part under construction. The readers start it afresh for every message
  // and fill the message's fields; BeginMessage adds date, file name and numbers
  // from the subject; the header parsers below change file_name, name_found,
  // the numbers, part_mark, split_mark and file_time. CommitBlock and
  // FinishPart set coding_type, marks, next, data_offset, data_size and forward
  // (through ShortenBlock); FinishPart clears file_time after every part.
  PartRecord part;

  // The forwarding decision for a kept part: true, with the note that takes
  // the coded block's place, when the part is forwarded to the netmail's
  // recipient. Set by the input stage while forwarding is configured.
  std::function<bool(const PartRecord& part, std::string& note)> forward_note;
};

inline DecoderState& ActiveDecoder(Scanner& scanner) {
  return scanner.decoders.state[scanner.active];
}

// Allocate / free the decoders' private buffers: before the first and after the
// last input file of a decoding run.
void AllocDecoders(Scanner& scanner);
void FreeDecoders(Scanner& scanner);

// Message start: clears the PGP and MIME flags, resets the four decoders, sets
// scan_open. ScanMode is left alone (the previous message end closed any part).
void BeginMessageScan(const ScanContext& scan);
// Message end: when scan_open, clears it and finishes the open part (no end mark).
void EndMessageScan(const ScanContext& scan);

// Examines one body line (without its line end; bytes beyond kMaxCodedLine are
// ignored). The line's offset in the copied output is read from
// scan.mail.line_position whenever a decoder needs it, so a shortening
// that moves it during the line is seen.
void ScanLine(const ScanContext& scan, std::string_view line);

// The part life cycle (used by ScanLine and its header parsers).
void CommitBlock(const ScanContext& scan, DecoderIndex decoder, CodingType type, uint8_t begin_flag);
// Hands the bytes the active decoder wrote for its last line to the part
// writer and points the decoder at the next space.
void FlushStaging(const ScanContext& scan);
// end_mark is kEndMarkNone or kEndMarkEnd; kEndMarkEnd means that the line
// being scanned closed the block (BlockClose::ByThisLine), kEndMarkNone that
// something else finished it (BlockClose::Later).
void FinishPart(const ScanContext& scan, uint8_t end_mark);
void FinishPart(const ScanContext& scan, uint8_t end_mark, BlockClose close);

// The text reader tells of an empty line: it ends the header a
// message/partial piece is in.
void ScanEmptyLine(Scanner& scanner);
// True while the first piece of a message/partial posting is in the header
// of the message it encapsulates: a line that looks like the start of a new
// message there (a "Subject:" line) belongs to this one.
inline bool InEncapsulatedHeader(const Scanner& scanner) {
  return scanner.partial.state == PartialState::Header ||
         scanner.partial.state == PartialState::Encapsulated;
}

// Header parsers; `line` begins with the keyword each expects.
bool ParseBeginLine(const ScanContext& scan, std::string_view line);
bool ParseSectionLine(const ScanContext& scan, std::string_view line);
void ParseMimeName(const ScanContext& scan, std::string_view line);
bool ParseSplitKludge(const ScanContext& scan, std::string_view line);
// Parameters number=, total= and id= of a message/partial header line or of
// one of its continuation lines; sets the part's numbers and P-mark.
void ParsePartialParameters(const ScanContext& scan, std::string_view line);

}  // namespace qs
