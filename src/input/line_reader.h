// Reading an input file line by line through its window, and the temporary
// copy that every byte read goes into: the kind detection, ReadLine, the
// window refills, and the copy operations shared by the readers and the
// shortening.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "input/input_files.h"

namespace qs {

struct RunStatistics;

// Modes of ReadLine. Text modes end a line at CR, LF or CR LF. A packed
// message's header strings end at their NUL alone (a CR or Ctrl-Z inside one
// is a byte of the string: the header's layout is fixed by the NULs). Message
// text ends a line at CR (a following LF taken along), NUL or Ctrl-Z, and the
// last two end the message.
enum LineMode : uint8_t {
  LineTextOnce = 0,   // text, one attempt, no refill (kind detection)
  LineText = 1,
  LineFidoString = 2,   // a NUL-terminated header string
  LineFidoMessage = 3,  // Fido message text
};

// Label shown after the file name: "(text file)", "(Fido-PKT) ", ...
std::string_view InputKindLabel(uint8_t kind);

// Recognises the kind of the file whose first block is in the input buffer.
uint8_t DetectInputKind(InputState& input);
// Reads the next line into `line` and copies its bytes to the output copy.
void ReadLine(InputState& input, RunStatistics& stats, uint8_t mode);
// Moves the unread bytes to the front of the window and reads whole 4096-byte
// pieces behind them. A read failure ends the input and spoils the copy.
void RefillInput(InputState& input, RunStatistics& stats);
// Bytes between the read position and the fill, after a refill when few are left.
size_t AvailableInput(InputState& input, RunStatistics& stats);
// Copies `count` unread bytes (count <= what is in the window) to the copy.
void TakeInput(InputState& input, size_t count);
// Copies everything that is left of the input file to the copy unchanged.
void CopyRestOfInput(InputState& input, RunStatistics& stats);
// The next numbered variant of a name: NODE -> NODE0 -> NODE1, X09 -> X10.
std::string NextNameVariant(std::string_view name, size_t limit);

// Output copy operations shared by the readers and the shortening. They do
// nothing unless a copy is being written and has not failed.
void AppendOutput(InputState& input, const char* bytes, size_t count);
// Writes every full 32768-byte block of the output buffer.
void FlushCopyBlocks(InputState& input);
// Replaces the copy's bytes [from, to) by text. False when nothing was done
// (no copy, or a failure: the copy is then marked failed).
bool ReplaceOutputRange(InputState& input, int64_t from, int64_t to, std::string_view text);
// Cuts the copy back to position `pos`. False when nothing was done.
bool TruncateOutput(InputState& input, int64_t pos);

}  // namespace qs
