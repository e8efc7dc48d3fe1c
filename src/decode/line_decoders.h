// The four line decoders: UUENCODE, XXENCODE, BASE64 and BinHex 4.0.
//
// Each decoder follows one candidate or committed block through a DecoderState.
// A line offered to a decoder is either accepted (its data appended at
// target + fill, fill advanced) or rejected (the state is left untouched: bytes
// may have been written behind fill, but fill does not move). The decoders work
// on the line in place, in one pass, with table look-ups and no allocation.
//
// Decoded data are bytes, except for BinHex: a BinHex line is stored as one
// byte per character holding its 6-bit value, with 0x80 for the colon that
// opens and closes the data. The file stage turns those values into bytes.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

namespace qs {

// Longest line the decoders look at; the scanner cuts longer lines.
inline constexpr size_t kMaxCodedLine = 255;
// Size of each decoder's own buffer, used while a block is only a candidate.
inline constexpr uint32_t kPrivateBufferSize = 4096;
// Most bytes one accepted line can add (a 255-character BinHex or counted line).
inline constexpr uint32_t kMaxLineOutput = 256;

// Stored value of the BinHex colon, and of the BASE64 padding "=" in its table.
inline constexpr uint8_t kColonValue = 0x80;
inline constexpr uint8_t kPadValue = 0x80;
inline constexpr uint8_t kInvalid = 0xFF;

struct DecoderState {
  uint8_t* target = nullptr;          // Target: private buffer, or the staging area once committed
  uint8_t* private_buffer = nullptr;  // Private: kPrivateBufferSize bytes
  uint32_t capacity = 0;              // bytes available at target (a line that would pass it is rejected)
  uint32_t fill = 0;                  // Fill: bytes written at target so far
  uint8_t line_bytes = 255;           // LineBytes: data bytes (BinHex: characters) of the last accepted line; 255 = none yet
  bool ended = false;                 // Ended: the block's last line was seen
  bool started = false;               // Started: a line was accepted
  int64_t first_line = -1;            // FirstLine: LinePosition of the first accepted line
  int64_t end_line = -1;              // EndLine: output position just after the block; -1 = unset
  int64_t last_line_end = -1;         // output position behind the last accepted line (set by the scanner); -1 = none
  bool wide = false;                  // decode with AVX2 (set from the processor; kept by ResetDecoder)
};

// Target := Private, Fill := 0, LineBytes := 255, flags cleared, FirstLine,
// EndLine and the last line's end := -1.
void ResetDecoder(DecoderState& state);

// Each returns true when the line was accepted. `line_position` becomes FirstLine
// for the first accepted line of a block.
bool DecodeUuLine(DecoderState& state, std::string_view line, int64_t line_position);
bool DecodeXxLine(DecoderState& state, std::string_view line, int64_t line_position);
bool DecodeBase64Line(DecoderState& state, std::string_view line, int64_t line_position);
bool DecodeBinHexLine(DecoderState& state, std::string_view line, int64_t line_position);

// True when `line` is at least as long as `pattern` and begins with it, byte for byte.
inline bool LineStartsWith(std::string_view line, std::string_view pattern) {
  // The first byte decides for almost every line; it is tested inline.
  return line.size() >= pattern.size() &&
         (pattern.empty() || (line[0] == pattern[0] && line.compare(0, pattern.size(), pattern) == 0));
}
// The same after upper-casing the line's bytes with the program's table; `pattern`
// is given in capitals.
bool LineStartsWithNoCase(std::string_view line, std::string_view pattern);

// Character -> value tables (kInvalid for characters outside the alphabet).
// UUENCODE: 0x20..0x60 -> (c - 0x20) & 0x3F. XXENCODE: "+-0-9A-Za-z" -> 0..63.
// BASE64: RFC 2045 alphabet, "=" -> kPadValue. BinHex 4.0: the 64 characters
// from "!" to "r", ":" -> kColonValue.
extern const std::array<uint8_t, 256> kUuTable;
extern const std::array<uint8_t, 256> kXxTable;
extern const std::array<uint8_t, 256> kBase64Table;
extern const std::array<uint8_t, 256> kBinHexTable;

// The four decoders of a run and their private buffers.
enum DecoderIndex : uint8_t { kDecoderUu = 0, kDecoderXx = 1, kDecoderBase64 = 2, kDecoderBinHex = 3 };
inline constexpr int kDecoderCount = 4;

struct DecoderSet {
  std::array<DecoderState, kDecoderCount> state;
  std::unique_ptr<uint8_t[]> storage;  // kDecoderCount * kPrivateBufferSize bytes
  bool Allocated() const { return storage != nullptr; }
};

// Allocates the private buffers (once) and resets all four decoders.
void AllocDecoders(DecoderSet& set);
// Frees the private buffers; the states point nowhere afterwards.
void FreeDecoders(DecoderSet& set);

}  // namespace qs
