// The line reader over a window of the input file, the writer of the
// temporary copy, and the recognition of the input kind.
#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "input/fido_format.h"
#include "input/input_files.h"
#include "input/line_reader.h"
#include "logs/run_statistics.h"

namespace qs {
namespace {

// Line-end classes for the line reader.
enum : uint8_t { kNone = 0, kCr = 1, kLf = 2, kMessageEnd = 3 };

// One table per reading mode, indexed by byte value, giving the class of a line-end byte. LF has
// no entry in the Fido table, so an LF standing alone in message text stays part of the line;
// ReadLine looks for the one behind a CR itself.
struct LineEndTable {
  uint8_t text[256]{};
  uint8_t fido[256]{};
  uint8_t fido_string[256]{};
  LineEndTable() {
    text[static_cast<uint8_t>('\r')] = kCr;
    text[static_cast<uint8_t>('\n')] = kLf;
    fido[static_cast<uint8_t>('\r')] = kCr;
    fido[0] = kMessageEnd;
    fido[0x1A] = kMessageEnd;
    fido_string[0] = kMessageEnd;
  }
};
const LineEndTable kLineEnds;

const uint8_t* LineEndsOf(uint8_t mode) {
  switch (mode) {
    case LineFidoString: return kLineEnds.fido_string;
    case LineFidoMessage: return kLineEnds.fido;
    default: return kLineEnds.text;
  }
}

// Offset of the first line-end byte in src[0, n), or n: CR or LF in text,
// CR, NUL or Ctrl-Z in Fido text, NUL in a header string. One pass, sixteen
// bytes at a time where the processor allows it. `ends` is the mode's table.
size_t FindLineEnd(const char* src, size_t n, uint8_t mode, const uint8_t* ends) {
  if (mode == LineFidoString) {
    const void* nul = std::memchr(src, 0, n);
    return nul == nullptr ? n : static_cast<size_t>(static_cast<const char*>(nul) - src);
  }
  // The three compare values below must name the same bytes as the mode's table: ReadLine looks up
  // the byte found here in `ends` to learn its class, and a byte missing there would come back as
  // kNone. Text mode has just two end bytes, so CR is compared twice.
  const bool fido = mode == LineFidoMessage;
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i a = _mm_set1_epi8(fido ? '\0' : '\n');
  const __m128i b = _mm_set1_epi8('\r');
  const __m128i c = _mm_set1_epi8(fido ? 0x1A : '\r');
  // The bound keeps each 16-byte load inside src[0, n); what is left over goes to the byte loop
  // below.
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, a), _mm_cmpeq_epi8(v, b)),
                                     _mm_cmpeq_epi8(v, c));
    // Bit k of the mask stands for byte i + k, so the lowest set bit is the first hit: mask 0x24
    // (bits 2 and 5) gives i + 2.
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
    if (mask != 0) return i + static_cast<size_t>(__builtin_ctz(mask));
  }
#endif
  for (; i < n; ++i) {
    if (ends[static_cast<uint8_t>(src[i])] != kNone) return i;
  }
  return n;
}

}  // namespace

// Each label of a known kind is 11 characters wide, trailing blank included. Behind the
// 13-character name this fills exactly the 24 characters the progress box shows.
std::string_view InputKindLabel(uint8_t kind) {
  switch (kind) {
    case KindText: return "(text file)";
    case KindFidoPacket: return "(Fido-PKT) ";
    case KindFidoMessage: return "(Fido-MSG) ";
    case KindZConnect: return "(ZConnect) ";
    default: return "";
  }
}

// Only trailing digits count as the number; when there are none, "0" is appended. `limit` bounds
// the whole result.
std::string NextNameVariant(std::string_view name, size_t limit) {
  size_t digits_start = name.size();
  while (digits_start > 0 && name[digits_start - 1] >= '0' && name[digits_start - 1] <= '9')
    --digits_start;
  std::string base(name.substr(0, digits_start));
  std::string counter(name.substr(digits_start));
  if (counter.empty()) {
    counter = "0";
  } else {
    // Increase the decimal text by one, keeping its width; grow on overflow.
    size_t i = counter.size();
    // Carries from the right: "99" becomes "90", then "00", and the leading 1 is inserted at index
    // 0, giving "100".
    while (i > 0) {
      --i;
      if (counter[i] == '9') {
        counter[i] = '0';
        if (i == 0) counter.insert(counter.begin(), '1');
      } else {
        ++counter[i];
        break;
      }
    }
  }
  // The number has priority over the base name: with limit 8, "ABCDEFG9" gives counter "10" and
  // the base shrinks to "ABCDEF", so the result is "ABCDEF10". A counter that alone exceeds the
  // limit keeps its last digits, so "99999999" becomes "00000000".
  if (counter.size() > limit) counter = counter.substr(counter.size() - limit);
  if (base.size() + counter.size() > limit) base.resize(limit - counter.size());
  return base + counter;
}

// ---------------------------------------------------------------------------
// The output copy.

void FlushCopyBlocks(InputState& input) {
  // `base` is the file offset of the buffer's first byte. On return fewer than 32768 bytes are
  // buffered, which leaves AppendOutput and ReadLine at least 4097 bytes of room up to
  // kOutputBufferSize.
  OutputCopy& out = input.out;
  while (out.active && out.fill >= kCopyBlockSize) {
    if (!out.failed()) {
      // Counted before the comparison, so the first write is number 1 and a setting of 0 matches
      // none.
      ++input.faults.block_writes;
      IoStatus st = input.faults.fail_block_write == input.faults.block_writes
                        ? kIoDiskFull
                        : WriteFileAt(out.file, out.base, out.buffer.get(), kCopyBlockSize);
      if (st != kIoOk) out.Fail(st);
    }
    if (out.failed()) {
      // Nothing more is written; positions still advance.
      out.base += static_cast<int64_t>(out.fill);
      out.fill = 0;
      return;
    }
    out.base += kCopyBlockSize;
    out.fill -= kCopyBlockSize;
    std::memmove(out.buffer.get(), out.buffer.get() + kCopyBlockSize, out.fill);
  }
}

void AppendOutput(InputState& input, const char* bytes, size_t count) {
  OutputCopy& out = input.out;
  if (!out.active) return;
  // The flush in each round makes room for the next. With fill 30000 and 10000 bytes to add, 6864
  // go in, one block is written and 4096 bytes stay; the second round adds 3136, for a fill of
  // 7232.
  while (count > 0) {
    size_t room = kOutputBufferSize - out.fill;
    size_t n = std::min(room, count);
    std::memcpy(out.buffer.get() + out.fill, bytes, n);
    out.fill += n;
    bytes += n;
    count -= n;
    FlushCopyBlocks(input);
  }
}

namespace {

// Moves the file bytes [from, end) of the copy by delta (either direction).
IoStatus ShiftFileBytes(File& f, int64_t from, int64_t end, int64_t delta) {
  constexpr size_t kChunk = 32768;
  std::unique_ptr<char[]> chunk(new char[kChunk]);
  IoStatus st = kIoOk;
  // Moving up, the chunks are taken from the end backwards; going forwards would overwrite bytes
  // not yet read. Moving down needs the opposite order for the same reason. A delta of 0 leaves
  // the file alone.
  if (delta > 0) {
    int64_t pos = end;
    while (pos > from && st == kIoOk) {
      size_t n = static_cast<size_t>(std::min<int64_t>(kChunk, pos - from));
      pos -= static_cast<int64_t>(n);
      st = ReadFileAt(f, pos, chunk.get(), n);
      if (st == kIoOk) st = WriteFileAt(f, pos + delta, chunk.get(), n);
    }
  } else if (delta < 0) {
    int64_t pos = from;
    while (pos < end && st == kIoOk) {
      size_t n = static_cast<size_t>(std::min<int64_t>(kChunk, end - pos));
      st = ReadFileAt(f, pos, chunk.get(), n);
      if (st == kIoOk) st = WriteFileAt(f, pos + delta, chunk.get(), n);
      pos += static_cast<int64_t>(n);
    }
  }
  return st;
}

}  // namespace

bool ReplaceOutputRange(InputState& input, int64_t from, int64_t to, std::string_view text) {
  OutputCopy& out = input.out;
  if (!out.active || out.failed()) return false;
  const int64_t end = out.Position();
  // Positions count from the start of the copy, across file part and buffer. from == to is allowed
  // and makes this an insertion.
  if (from < 0 || from > to || to > end) return false;
  char* buf = out.buffer.get();
  if (from >= out.base) {
    size_t a = static_cast<size_t>(from - out.base);
    size_t b = static_cast<size_t>(to - out.base);
    size_t new_fill = out.fill - (b - a) + text.size();
    if (new_fill > kOutputCapacity) {
      // Make room: write the buffer's bytes in front of the range first.
      FlushCopyBlocks(input);
      if (out.failed()) return false;
      if (from >= out.base) {
        a = static_cast<size_t>(from - out.base);
        b = static_cast<size_t>(to - out.base);
        new_fill = out.fill - (b - a) + text.size();
      }
      if (from < out.base || new_fill > kOutputCapacity) {
        return ReplaceOutputRange(input, from, to, text);
      }
    }
    // The tail moves first, to open or close the gap. Replacing buffer bytes [10, 20) of 100 by 25
    // bytes moves the 80 bytes at 20 to 35 and sets fill to 115. `text` must not point into this
    // buffer, as the move may already have changed it.
    std::memmove(buf + a + text.size(), buf + b, out.fill - b);
    std::memcpy(buf + a, text.data(), text.size());
    out.fill = new_fill;
    FlushCopyBlocks(input);
    return !out.failed();
  }
  // The range begins in the file part of the copy. First drop what it covers in the buffer.
  if (to > out.base) {
    // Example: base 1000, range [900, 1010), 50 new bytes. Ten bytes leave the buffer and `to`
    // becomes 1000, so delta is 50 - 100 = -50; the text goes to 900, the file is cut to 950 and
    // base becomes 950.
    size_t cut = static_cast<size_t>(to - out.base);
    std::memmove(buf, buf + cut, out.fill - cut);
    out.fill -= cut;
    to = out.base;
  }
  const int64_t delta = static_cast<int64_t>(text.size()) - (to - from);
  IoStatus st = ShiftFileBytes(out.file, to, out.base, delta);
  if (st == kIoOk) st = WriteFileAt(out.file, from, text.data(), text.size());
  // Only a shrinking file needs the cut, or old bytes would stay behind the new end of its
  // contents.
  if (st == kIoOk && delta < 0) st = TruncateFile(out.file, out.base + delta);
  // The shift works in place, so an error can leave the file half moved; the copy is marked failed
  // and later edits are refused.
  if (st != kIoOk) {
    out.Fail(st);
    return false;
  }
  // The buffered bytes stay where they are but now belong at the new base. Any position noted
  // earlier for bytes behind the range is off by delta after this.
  out.base += delta;
  return true;
}

bool TruncateOutput(InputState& input, int64_t pos) {
  OutputCopy& out = input.out;
  if (!out.active || out.failed()) return false;
  if (pos < 0 || pos > out.Position()) return false;
  // A position inside the buffer needs no file access, since the bytes given up were never
  // written.
  if (pos >= out.base) {
    out.fill = static_cast<size_t>(pos - out.base);
    return true;
  }
  if (IoStatus st = TruncateFile(out.file, pos); st != kIoOk) {
    out.Fail(st);
    return false;
  }
  out.base = pos;
  out.fill = 0;
  return true;
}

bool InputState::ReplaceRange(int64_t from, int64_t to, std::string_view text) {
  return ReplaceOutputRange(*this, from, to, text);
}

bool InputState::CutBack(int64_t pos) { return TruncateOutput(*this, pos); }

// ---------------------------------------------------------------------------
// The input window and the line reader.

void RefillInput(InputState& input, RunStatistics& stats) {
  if (input.in_eof) return;
  char* buf = input.in_buffer.get();
  // Unread bytes move to offset 0, so pointers into the window and old values of read_pos are
  // invalid after a refill.
  size_t unread = input.in_fill - input.read_pos;
  std::memmove(buf, buf + input.read_pos, unread);
  input.read_pos = 0;
  input.in_fill = unread;
  // Only whole pieces are requested: 260 unread bytes leave 36604 free, which is 8 pieces or 32768
  // bytes. With more than 32768 unread there is no room for a piece and nothing is read.
  size_t want = (kInputBufferSize - unread) / kRefillPiece * kRefillPiece;
  if (want == 0) return;
  size_t got = 0;
  IoStatus st = ReadFile(input.in, buf + unread, want, &got);
  if (st != kIoOk) {
    // What follows in the file is unknown: the copy must not replace it.
    input.read_failed = true;
    input.out.Fail(st);
    input.in_eof = true;
    return;
  }
  input.in_fill += got;
  stats.input_bytes_read += static_cast<int64_t>(got);
  input.file.bytes_read += static_cast<int64_t>(got);
  // A short read marks the end of the file. If the file ends exactly with a full read, in_eof
  // stays false until a further refill gets 0 bytes.
  input.in_eof = got < want;
  RefreshInputProgress(input, stats);
}

size_t AvailableInput(InputState& input, RunStatistics& stats) {
  if (input.in_fill - input.read_pos <= kRefillThreshold) RefillInput(input, stats);
  return input.in_fill - input.read_pos;
}

void TakeInput(InputState& input, size_t count) {
  count = std::min(count, input.in_fill - input.read_pos);
  AppendOutput(input, input.in_buffer.get() + input.read_pos, count);
  input.read_pos += count;
  input.remaining -= static_cast<int64_t>(count);
  // Needs in_eof to be known already; after a full last read the state is left as it was.
  if (input.in_eof && input.read_pos == input.in_fill) input.state = ReadFileEnd;
}

void CopyRestOfInput(InputState& input, RunStatistics& stats) {
  for (;;) {
    size_t n = AvailableInput(input, stats);
    if (n == 0) break;
    TakeInput(input, n);
  }
  // Covers the case TakeInput cannot see: the last read was full, and only the empty refill in
  // AvailableInput revealed the end.
  if (input.in_eof) input.state = ReadFileEnd;
}

void ReadLine(InputState& input, RunStatistics& stats, uint8_t mode) {
  OutputCopy& out = input.out;
  // A refill would move the window, but DetectInputKind goes back to offset 0 afterwards and needs
  // the file's first bytes still there.
  const bool refills = mode != LineTextOnce;
  const uint8_t* ends = LineEndsOf(mode);
  input.line.clear();
  input.line_long = false;
  input.line_ends_message = false;
  // Without a copy nothing empties the buffer, so fill is reset to keep `room` from limiting the
  // piece.
  if (!out.active) out.fill = 0;
  input.line_position = out.Position();
  size_t line_bytes = 0;  // bytes of this line taken so far, its end included
  bool too_long = false;
  for (;;) {
    if (refills && input.in_fill - input.read_pos <= kRefillThreshold) RefillInput(input, stats);
    if (!out.active) out.fill = 0;
    const size_t avail = input.in_fill - input.read_pos;
    const size_t room = kOutputBufferSize - std::min(out.fill, kOutputBufferSize);
    size_t n = std::min(avail, room);
    // A counted body ends where its length says; the next message's header
    // behind it is no line of the body.
    bool at_body_end = false;
    // With 5 bytes remaining and "Hello\r\n" in the window, n becomes 5: the line is "Hello" and
    // the CR stays unread. With 0 remaining the call returns an empty line and takes nothing.
    if (input.counted_body && input.remaining >= 0 && static_cast<uint64_t>(input.remaining) <= n) {
      n = static_cast<size_t>(input.remaining);
      at_body_end = true;
    }
    const char* src = input.in_buffer.get() + input.read_pos;

    size_t content = 0;  // line bytes in this piece, without the end
    size_t end_len = 0;
    bool ended = false;
    bool message_end = false;
    if (input.cr_pending) {
      // The previous piece ended with a CR at the end of the window.
      input.cr_pending = false;
      // The CR itself was already taken and copied in the last round; this round at most adds its
      // LF and finishes the line.
      ended = true;
      if (n > 0 && src[0] == '\n') end_len = 1;
    } else {
      content = FindLineEnd(src, n, mode, ends);
      if (content < n) {
        uint8_t kind = ends[static_cast<uint8_t>(src[content])];
        ended = true;
        end_len = 1;
        if (kind == kCr) {
          if (content + 1 < n) {
            if (src[content + 1] == '\n') end_len = 2;
          } else if (refills && !input.in_eof && n == avail && !at_body_end) {
            input.cr_pending = true;  // an LF may follow in the next piece
            ended = false;
          }
        } else if (kind == kMessageEnd) {
          // In a header string the NUL ends just the string, not the message.
          message_end = mode == LineFidoMessage;
        }
      } else if (at_body_end) {
        ended = true;  // the body's last line has no line end
      }
    }
    const size_t taken = content + end_len;
    // Once too long, the text is no longer collected, but its bytes still go to the copy and the
    // counters.
    if (!too_long) {
      if (input.line.size() + content <= kMaxLineLength) {
        input.line.append(src, content);
      } else {
        too_long = true;
      }
    }
    if (out.active && taken > 0) {
      std::memcpy(out.buffer.get() + out.fill, src, taken);
      out.fill += taken;
    }
    input.read_pos += taken;
    input.remaining -= static_cast<int64_t>(taken);
    line_bytes += taken;

    const bool all_read = input.in_eof && input.read_pos == input.in_fill;
    // A last line without a line end counts as ended; a single attempt ends anyway.
    const bool done = ended || all_read || !refills;
    if (done && !input.cr_pending) {
      // The limit includes the line end: 254 characters with CR LF make 256 bytes and count as
      // long, while the same text with a lone CR makes 255 and is kept.
      if (too_long || line_bytes > kMaxLineLength) {
        input.line.clear();
        input.line_long = true;
      }
      if (message_end) {
        input.state = ReadMessageEnd;
        input.line_ends_message = true;
      }
      // Overrides ReadMessageEnd when the message end is also the last byte of the file;
      // line_ends_message still tells the caller that the message was closed.
      if (all_read) input.state = ReadFileEnd;
      // May write out part of the line just read, so line_position can lie below out.base;
      // ReplaceOutputRange and TruncateOutput handle both places.
      if (refills) FlushCopyBlocks(input);
      return;
    }
    // A long line goes on in the next round; without the flush the buffer would fill up, n would
    // become 0 and the loop would not advance.
    if (refills) FlushCopyBlocks(input);
  }
}

// ---------------------------------------------------------------------------
// Kind detection.

uint8_t DetectInputKind(InputState& input) {
  static const char* const kZcKeys[] = {"ABS:", "BET:", "EDA:", "EMP:",
                                        "LEN:", "MID:", "ROT:", "KOP:"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Only satisfies ReadLine's signature: LineTextOnce does not refill, so no counter is touched.
  RunStatistics unused;
  const size_t got = input.in_fill;
  const bool file_goes_on = !input.in_eof;
  int hits = 0;
  input.state = ReadMore;
  // Three matching lines among the first 15 decide. Lines are counted, not different keys, so a
  // repeated key counts again.
  for (int i = 0; i < 15 && hits < 3; ++i) {
    if (input.state == ReadFileEnd || input.read_pos >= input.in_fill) break;
    // When the file continues past the window, the last bytes may hold a line cut in two, so they
    // are not examined.
    if (file_goes_on && input.in_fill - input.read_pos < kRefillThreshold) break;
    ReadLine(input, unused, LineTextOnce);
    // Guards the 4-byte compare. A line that was too long comes back empty and cannot match.
    if (input.line.size() >= 4) {
      for (const char* key : kZcKeys) {
        if (std::memcmp(input.line.data(), key, 4) == 0) {
          ++hits;
          break;
        }
      }
    }
  }
  // Rewinds so that the actual reader starts at the file's first byte again.
  input.read_pos = 0;
  input.state = ReadMore;
  input.line.clear();
  if (hits >= 3) return KindZConnect;
  const auto* b = reinterpret_cast<const uint8_t*>(input.in_buffer.get());
  // The type is stored low byte first: bytes 34 12 would read as 0x1234. A file holding nothing
  // behind the packet header does not qualify.
  if (got > kPacketHeaderSize &&
      (b[kPacketTypeOffset] | (b[kPacketTypeOffset + 1] << 8)) == kPacketType) {
    return KindFidoPacket;
  }
  // A stored message is recognised by an English month abbreviation at a fixed place, with exact
  // case. The size test comes first because bytes beyond `got` are not from this file.
  if (got >= kStoredHeaderSize) {
    for (const char* m : kMonths) {
      if (std::memcmp(b + kStoredMonthOffset, m, 3) == 0) return KindFidoMessage;
    }
  }
  // What is left when no test matched.
  return KindText;
}

}  // namespace qs
