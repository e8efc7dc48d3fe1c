#include "decode/block_scanner.h"

#include <algorithm>
#include <cstring>

#include "config/settings.h"
#include "database/part_writer.h"
#include "database/record_access.h"
#include "decode/message_shortening.h"
#include "decode/scan_context.h"
#include "logs/run_statistics.h"
#include "system/buffered_files.h"
#include "system/dates.h"
#include "system/error_code.h"

namespace qs {

namespace {

constexpr uint32_t kUuThreshold = 135;      // bytes before the line that commits a block
constexpr uint32_t kBinHexThreshold = 192;  // values before the line that commits a block

constexpr CodingType kDecoderType[kDecoderCount] = {CodingType::Uuencode, CodingType::Xxencode,
                                                   CodingType::Base64, CodingType::BinHex};

inline DecoderState& Dec(Scanner& sc, DecoderIndex d) { return sc.decoders.state[d]; }
inline int64_t LinePos(const ScanContext& scan) { return scan.mail.line_position; }

// Offers the line to decoder d; an accepted line is the block's last so far.
bool Decode(const ScanContext& scan, DecoderIndex d, std::string_view line) {
  DecoderState& s = Dec(scan.scanner, d);
  const int64_t pos = LinePos(scan);
  bool accepted = false;
  switch (d) {
    case kDecoderUu: accepted = DecodeUuLine(s, line, pos); break;
    case kDecoderXx: accepted = DecodeXxLine(s, line, pos); break;
    case kDecoderBase64: accepted = DecodeBase64Line(s, line, pos); break;
    case kDecoderBinHex: accepted = DecodeBinHexLine(s, line, pos); break;
  }
  if (accepted) {
    s.last_line_end = scan.mail.LineEnd();
    s.end_line = -1;  // the block goes on past any line it did not take
  }
  return accepted;
}

// A Fido tear line: "---" alone or followed by a blank.
bool TearLine(std::string_view line) {
  return LineStartsWith(line, "---") && (line.size() == 3 || line[3] == ' ');
}

// A number from a header line as a 16-bit field: above 65533 it is not known.
uint16_t NumberField(int32_t value) {
  return value < 0 || value > 65533 ? kNoNumber : static_cast<uint16_t>(value);
}

// Everything up to and including the last backslash removed, cut to 80.
std::string NameFrom(std::string_view text) {
  const size_t slash = text.rfind('\\');
  if (slash != std::string_view::npos) text.remove_prefix(slash + 1);
  return std::string(text.substr(0, kFileNameMax));
}

// The committed decoder writes its next line straight into the space the
// part writer hands out.
void PointAtPartSpace(Database& db, DecoderState& s) {
  uint32_t room = 0;
  s.target = PartSpace(db, room);
  s.capacity = room;
  s.fill = 0;
}

// True when `pattern` (in capitals) occurs in the line in any letter case.
bool ContainsNoCase(std::string_view line, std::string_view pattern) {
  for (size_t i = 0; i + pattern.size() <= line.size(); ++i) {
    if (LineStartsWithNoCase(line.substr(i), pattern)) return true;
  }
  return false;
}

// The value of the MIME parameter `key` (given in capitals, with its "=") in
// a header line: quoted, or up to ";" or a blank. False when it is not there.
bool ParameterValue(std::string_view line, std::string_view key, std::string_view& value) {
  for (size_t i = 0; i + key.size() <= line.size(); ++i) {
    if (i > 0 && line[i - 1] != ' ' && line[i - 1] != '\t' && line[i - 1] != ';') continue;
    if (!LineStartsWithNoCase(line.substr(i), key)) continue;
    std::string_view rest = line.substr(i + key.size());
    if (!rest.empty() && rest[0] == '"') {
      rest.remove_prefix(1);
      value = rest.substr(0, rest.find('"'));
    } else {
      value = rest.substr(0, rest.find_first_of("; \t"));
    }
    return true;
  }
  return false;
}

// A number of digits only; -1 for anything else.
int32_t DigitsValue(std::string_view text) {
  if (text.empty() || text.size() > 9) return -1;
  int32_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
  }
  return v;
}

// Header lines: "begin", "section", "filetime", MIME headers, the BinHex
// banner, PGP armour, the SPLIT kludge, SEEN-BY. True when the line was taken.
bool ScanHeaderLine(const ScanContext& scan, std::string_view line) {
  Scanner& sc = scan.scanner;
  switch (line[0]) {
    case 'b':
      if (LineStartsWith(line, "begin ") && ParseBeginLine(scan, line)) {
        // The block announced here starts from scratch.
        ResetDecoder(Dec(sc, kDecoderUu));
        ResetDecoder(Dec(sc, kDecoderXx));
        sc.scan_mode = CodingType::UuOrXx;
        sc.active = kDecoderUu;
        return true;
      }
      return false;
    case 's':
      return LineStartsWith(line, "section ") && ParseSectionLine(scan, line);
    case 'f':
      if (!LineStartsWith(line, "filetime ")) return false;
      sc.part.file_time = static_cast<uint32_t>(ParseNumber(line.substr(9)));
      return true;
    case 'c':
    case 'C':
      if (!LineStartsWithNoCase(line, "CONTENT-")) return false;
      if (LineStartsWithNoCase(line, "CONTENT-TRANSFER-ENCODING: BASE64")) {
        // Lines before the header belong to no block of it.
        ResetDecoder(Dec(sc, kDecoderBase64));
        CommitBlock(scan, kDecoderBase64, CodingType::Base64, MarkBegin);
      } else if (sc.partial.state == PartialState::None && LineStartsWithNoCase(line, "CONTENT-TYPE:") &&
                 ContainsNoCase(line, "MESSAGE/PARTIAL")) {
        sc.partial.state = PartialState::Header;
        sc.partial.continuation_lines = true;
        ParsePartialParameters(scan, line);
      } else {
        sc.seek_mime_name = true;
        ParseMimeName(scan, line);
      }
      return true;
    case '(':
      if (!LineStartsWith(line, "(This file must be converted with BinHex 4.0)")) return false;
      ResetDecoder(Dec(sc, kDecoderBinHex));
      CommitBlock(scan, kDecoderBinHex, CodingType::BinHex, MarkBegin);
      return true;
    case '-':
      if (LineStartsWithNoCase(line, "-----BEGIN PGP") &&
          !LineStartsWithNoCase(line, "-----BEGIN PGP SIGNED")) {
        sc.in_pgp_armor = true;
        return true;
      }
      if (sc.in_pgp_armor && LineStartsWithNoCase(line, "-----END PGP")) {
        sc.in_pgp_armor = false;
        return true;
      }
      return false;
    case '\x01':
      return LineStartsWith(line, "\x01SPLIT: ") && ParseSplitKludge(scan, line);
    case 'S':
      return LineStartsWith(line, "SEEN-BY: ");
    default:
      return false;
  }
}

// Offers the line to an open block. True when the block consumed it.
bool ScanOpenBlock(const ScanContext& scan, std::string_view line) {
  Scanner& sc = scan.scanner;
  switch (sc.scan_mode) {
    case CodingType::Uuencode:
    case CodingType::Xxencode:
      if (Decode(scan, sc.active, line)) {
        FlushStaging(scan);
        return true;
      }
      if (LineStartsWith(line, "end")) FinishPart(scan, kEndMarkEnd);
      return false;
    case CodingType::UuOrXx:
      if (Decode(scan, kDecoderUu, line)) {
        CommitBlock(scan, kDecoderUu, CodingType::Uuencode, MarkBegin);
        return true;
      }
      if (Decode(scan, kDecoderXx, line)) {
        CommitBlock(scan, kDecoderXx, CodingType::Xxencode, MarkBegin);
        return true;
      }
      if (LineStartsWith(line, "end")) {
        // "begin" directly followed by "end": no part.
        CommitBlock(scan, kDecoderUu, CodingType::UuOrXx, MarkBegin);
        FinishPart(scan, kEndMarkEnd);
      }
      return false;
    case CodingType::Base64:
      if (Decode(scan, sc.active, line)) {
        FlushStaging(scan);
        if (ActiveDecoder(sc).ended) FinishPart(scan, kEndMarkEnd);
        return true;
      }
      // A MIME boundary: "--" and anything but a blank; it stays in the mail.
      // A Fido tear line under the block is no boundary.
      if (line.size() >= 3 && line[0] == '-' && line[1] == '-' && line[2] != ' ' && !TearLine(line)) {
        FinishPart(scan, kEndMarkEnd, BlockClose::BeforeThisLine);
      }
      return false;
    case CodingType::BinHex:
      if (Decode(scan, sc.active, line)) {
        FlushStaging(scan);
        if (ActiveDecoder(sc).ended) FinishPart(scan, kEndMarkEnd);
        return true;
      }
      return false;
    case CodingType::None:
      break;
  }
  return false;
}

// A BinHex candidate that ended before it reached the threshold is still a
// block when it holds a whole BinHex text: the opening colon, nothing but
// data values, the closing colon, and at least the few values that the
// smallest header, its CRC and the two fork CRCs need.
bool WholeBinHexBlock(const DecoderState& s) {
  constexpr uint32_t kSmallestBinHex = 16;
  if (s.fill < kSmallestBinHex || s.target[0] != kColonValue || s.target[s.fill - 1] != kColonValue) {
    return false;
  }
  for (uint32_t i = 1; i + 1 < s.fill; ++i) {
    if (s.target[i] >= 64) return false;
  }
  return true;
}

// One trial of a decoder on the line as part of a block without header.
// Returns false when the decoder rejected the line and was reset, so that the
// line may be offered to it once more as the start of a new candidate.
bool TryCandidate(const ScanContext& scan, DecoderIndex d, std::string_view line) {
  Scanner& sc = scan.scanner;
  DecoderState& s = Dec(sc, d);
  const CodingType type = kDecoderType[d];
  if (Decode(scan, d, line)) {
    const uint32_t before = s.fill - (s.line_bytes == 255 ? 0 : s.line_bytes);
    // A later piece of a message/partial posting continues the coded text of
    // the earlier ones: its first BASE64 line already belongs to the block.
    const bool continued = type == CodingType::Base64 && sc.partial.number > 1;
    if ((type == CodingType::Base64 && s.ended) ||
        (type == CodingType::BinHex && s.ended && WholeBinHexBlock(s))) {
      CommitBlock(scan, d, type, 0);
      FinishPart(scan, kEndMarkEnd);
    } else if (continued || before >= (type == CodingType::BinHex ? kBinHexThreshold : kUuThreshold)) {
      CommitBlock(scan, d, type, 0);
    }
    return true;
  }
  // A candidate that ended on a terminator alone never started, but it would
  // reject every later line; it is given up like a started one.
  if (!s.started && !s.ended) return true;
  if (s.started && (type == CodingType::Uuencode || type == CodingType::Xxencode) &&
      LineStartsWith(line, "end")) {
    CommitBlock(scan, d, type, 0);
    FinishPart(scan, kEndMarkEnd);
    return true;
  }
  ResetDecoder(s);
  return false;
}

}  // namespace

void AllocDecoders(Scanner& scanner) { AllocDecoders(scanner.decoders); }
void FreeDecoders(Scanner& scanner) { FreeDecoders(scanner.decoders); }

void BeginMessageScan(const ScanContext& scan) {
  Scanner& sc = scan.scanner;
  // A part left open by a message that was never ended is finished first, so
  // the staging area stays consistent.
  if (sc.scan_mode != CodingType::None) FinishPart(scan, kEndMarkNone);
  sc.in_pgp_armor = false;
  sc.seek_mime_name = false;
  sc.partial = PartialPiece{};
  for (auto& s : sc.decoders.state) ResetDecoder(s);
  sc.scan_open = true;
}

void ScanEmptyLine(Scanner& scanner) {
  PartialPiece& p = scanner.partial;
  p.continuation_lines = false;
  if (p.state == PartialState::Header) {
    p.state = p.number == 1 ? PartialState::Encapsulated : PartialState::Body;
  } else if (p.state == PartialState::Encapsulated) {
    p.state = PartialState::Body;
  }
}

void EndMessageScan(const ScanContext& scan) {
  Scanner& sc = scan.scanner;
  if (!sc.scan_open) return;
  sc.scan_open = false;
  FinishPart(scan, kEndMarkNone);
}

void ScanLine(const ScanContext& scan, std::string_view line) {
  Scanner& sc = scan.scanner;
  if (!sc.decoders.Allocated() || !scan.db.data_tail || line.empty()) return;
  if (line.size() > kMaxCodedLine) line = line.substr(0, kMaxCodedLine);

  // A folded message/partial header goes on in lines that begin with a blank.
  if (sc.partial.continuation_lines) {
    if (line[0] == ' ' || line[0] == '\t') {
      ParsePartialParameters(scan, line);
      return;
    }
    sc.partial.continuation_lines = false;
  }

  // A. The open block.
  if (sc.scan_mode != CodingType::None) {
    if (ScanOpenBlock(scan, line)) return;
    if (sc.scan_mode != CodingType::None) {
      DecoderState& active = ActiveDecoder(sc);
      if (active.end_line == -1) active.end_line = LinePos(scan);
    }
  }

  // B. Header lines.
  if (ScanHeaderLine(scan, line)) return;

  // C. Trial decoding: the line as part of a block without header.
  for (int i = 0; i < kDecoderCount; ++i) {
    const DecoderIndex d = static_cast<DecoderIndex>(i);
    if (kDecoderType[d] == sc.scan_mode) continue;
    if (!TryCandidate(scan, d, line)) TryCandidate(scan, d, line);
  }

  // D. A MIME header was seen: every line may name the file.
  if (sc.seek_mime_name) ParseMimeName(scan, line);
}

void CommitBlock(const ScanContext& scan, DecoderIndex decoder, CodingType type, uint8_t begin_flag) {
  Scanner& sc = scan.scanner;
  Database& db = scan.db;
  if (sc.scan_mode != CodingType::None && sc.scan_mode != CodingType::UuOrXx) {
    FinishPart(scan, kEndMarkNone);
  }
  DecoderState& s = Dec(sc, decoder);
  // A block starts: any header the message was in is over.
  if (sc.partial.state != PartialState::None) sc.partial.state = PartialState::Body;
  sc.partial.continuation_lines = false;
  sc.scan_mode = type;
  sc.active = decoder;
  uint8_t marks = begin_flag;
  if (type == CodingType::BinHex && begin_flag == 0) {
    marks = (s.fill > 0 && s.target[0] == kColonValue) ? MarkBegin : 0;
  }
  for (int i = 0; i < kDecoderCount; ++i) {
    if (kDecoderType[i] != type) ResetDecoder(sc.decoders.state[i]);
  }
  s.end_line = -1;
  // UU/XX is committed only for a "begin" line directly followed by "end",
  // whose part is dropped: nothing goes to the data file.
  if (type == CodingType::UuOrXx) return;
  BeginPart(db, sc.part, marks, CodingByte(type));
  // The candidate's bytes move from the private buffer into the part; from
  // now on the decoder writes straight into the part's space.
  AppendPartBytes(db, scan.files, scan.error, s.target, s.fill);
  PointAtPartSpace(db, s);
}

void FlushStaging(const ScanContext& scan) {
  Database& db = scan.db;
  DecoderState& s = ActiveDecoder(scan.scanner);
  CommitBytes(db, scan.files, scan.error, s.fill);
  PointAtPartSpace(db, s);
}

void FinishPart(const ScanContext& scan, uint8_t end_mark) {
  FinishPart(scan, end_mark, end_mark == kEndMarkEnd ? BlockClose::ByThisLine : BlockClose::Later);
}

void FinishPart(const ScanContext& scan, uint8_t end_mark, BlockClose close) {
  Scanner& sc = scan.scanner;
  Database& db = scan.db;
  if (sc.scan_mode == CodingType::None) return;
  DecoderState& s = ActiveDecoder(sc);
  // In UU/XX mode no part was begun: the UUENCODE decoder still works in its
  // own buffer.
  const bool begun = sc.scan_mode != CodingType::UuOrXx;
  if (begun) FlushStaging(scan);
  if (s.ended) end_mark = kEndMarkEnd;
  // A piece that its posting announces as one of several, not the last,
  // holds no end of the file, whatever ended its block.
  const PartRecord& numbers = sc.part;
  if (numbers.part_number != kNoNumber && numbers.part_total != kNoNumber &&
      numbers.part_number < numbers.part_total) {
    end_mark = kEndMarkNone;
  }
  sc.part.marks |= end_mark;
  const int64_t size = begun ? PartSize(db) : 0;

  const bool drop = !begun || (sc.in_pgp_armor && sc.scan_mode == CodingType::Base64) ||
                    (size <= 0 && end_mark == kEndMarkNone) ||
                    (size == 0 && sc.scan_mode == CodingType::Base64);
  if (drop) {
    if (begun) EndPart(db, scan.files, scan.error, sc.part, false);
  } else {
    PartRecord& part = sc.part;
    part.data_size = static_cast<int32_t>(std::min<int64_t>(size, kMaxDataEnd));
    if (part.date.year == 0) part.date = scan.clock.Today();
    part.forward = 0;
    ShortenBlock(scan, close);
    const PartEnd outcome = EndPart(db, scan.files, scan.error, part, true);
    if (outcome == PartEnd::Stored) scan.stats.data_bytes += size;
    // (ShortenBlock counts the bytes for the file being read.)
    if (outcome != PartEnd::Dropped) scan.mail.message.message_decoded = true;
  }
  sc.scan_mode = CodingType::None;
  sc.part.file_time = 0;
  ResetDecoder(s);
}

bool ParseBeginLine(const ScanContext& scan, std::string_view line) {
  // "begin", blanks, the mode, blanks, the name at column 11 or 12.
  size_t i = 6;
  while (i < line.size() && line[i] == ' ') ++i;
  while (i < line.size() && line[i] != ' ') ++i;
  while (i < line.size() && line[i] == ' ') ++i;
  if ((i != 10 && i != 11) || line.size() <= i + 1) return false;
  std::string name = NameFrom(line.substr(i));
  // The part before this header is finished under its own name.
  if (scan.scanner.scan_mode != CodingType::None) FinishPart(scan, kEndMarkNone);
  PartRecord& part = scan.scanner.part;
  part.file_name = std::move(name);
  part.name_found = 1;
  return true;
}

bool ParseSectionLine(const ScanContext& scan, std::string_view line) {
  size_t i = 8;
  const size_t first_digit = i;
  while (i < line.size() && line[i] >= '0' && line[i] <= '9') ++i;
  const std::string_view digits = line.substr(first_digit, i - first_digit);
  const int32_t n = ParseNumber(digits);
  int32_t m = kNoNumber;
  if (i < line.size() && line[i] == '/') {
    size_t j = i + 1;
    while (j < line.size() && line[j] >= '0' && line[j] <= '9') ++j;
    m = ParseNumber(line.substr(i + 1, j - i - 1));
  }
  const size_t file = line.find("file");
  if (n == 0 || file == std::string_view::npos || line.size() <= file + 9) return false;

  FinishPart(scan, kEndMarkNone);
  std::string_view text = line.substr(file + 8);
  const size_t blank = text.find(' ', 1);
  if (blank != std::string_view::npos) text = text.substr(0, blank);
  PartRecord& part = scan.scanner.part;
  part.file_name = NameFrom(text);
  part.name_found = 1;
  part.part_number = NumberField(n);
  part.part_total = NumberField(m);
  std::string mark(line.substr(0, first_digit));
  mark += 'x';
  mark += line.substr(first_digit + digits.size());
  if (mark.size() > kPartMarkMax) mark.resize(kPartMarkMax);
  part.part_mark = std::move(mark);
  return true;
}

void ParseMimeName(const ScanContext& scan, std::string_view line) {
  const size_t p = line.find("name=");
  if (p == std::string_view::npos) return;
  std::string_view value = line.substr(p + 5);
  if (!value.empty() && value[0] == '"') {
    value.remove_prefix(1);
    value = value.substr(0, value.find('"'));
  } else {
    value = value.substr(0, value.find_first_of("\"; "));
  }
  if (value.empty()) return;
  PartRecord& part = scan.scanner.part;
  part.file_name = NameFrom(value);
  part.name_found = 1;
}

bool ParseSplitKludge(const ScanContext& scan, std::string_view line) {
  const size_t length = line.size();
  if (length < 63 || line.substr(length - 11) != "+++++++++++") return false;
  // 0-based positions; the first character is never passed.
  size_t e = length - 1;
  while (e > 0 && line[e] == '+') --e;
  while (e > 0 && line[e] == ' ') --e;
  size_t t = e;
  while (t > 0 && line[t] != '/') --t;
  const int32_t count = ParseNumber(line.substr(t, e - t + 1));
  const int32_t number = t >= 2 ? ParseNumber(line.substr(t - 2, 2)) : 0;
  if (number == 0 || count == 0 || t + 1 < 49) return false;

  FinishPart(scan, kEndMarkNone);
  PartRecord& part = scan.scanner.part;
  part.split_number = NumberField(number);
  part.split_total = NumberField(count);
  part.split_mark = std::string(line.substr(8, kSplitMarkMax));
  return true;
}

void ParsePartialParameters(const ScanContext& scan, std::string_view line) {
  Scanner& sc = scan.scanner;
  PartialPiece& p = sc.partial;
  std::string_view value;
  if (ParameterValue(line, "NUMBER=", value)) p.number = DigitsValue(value);
  if (ParameterValue(line, "TOTAL=", value)) p.total = DigitsValue(value);
  if (ParameterValue(line, "ID=", value) && !value.empty()) p.id = std::string(value);
  // The numbers and the id of the posting hold over what the subject says:
  // every piece carries them, whatever its subject.
  PartRecord& part = sc.part;
  if (p.number > 0) part.part_number = NumberField(p.number);
  if (p.total > 0) part.part_total = NumberField(p.total);
  if (!p.id.empty()) {
    std::string mark = "message/partial id=\"" + p.id + "\"";
    if (mark.size() > kPartMarkMax) mark.resize(kPartMarkMax);
    part.part_mark = std::move(mark);
  }
}

}  // namespace qs
