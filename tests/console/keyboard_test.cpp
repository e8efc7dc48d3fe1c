/*
 * Checks how raw terminal bytes become key codes and how signals reach the program as flags.
 * Decoding runs in two steps: DecodeKeyBytes reports whether there is a key and how many bytes it
 * used, then MakeKeyRecord turns that key into a 16-bit code and a character. The signal test
 * raises real signals in the test process, so the handler has to be installed before the first
 * raise.
 */
#include "console/keyboard.h"

#include <gtest/gtest.h>
#include <signal.h>

#include "console/break_handler.h"

namespace qs {
namespace {

TEST(KeyDecodeTest, TerminalBytesBecomePcKeyCodes) {
  const struct {
    const char* bytes;
    // For typed characters the low byte is the character itself, as in 0x1E61 for 'a' (0x61).
    // Extended keys leave it zero, although their character reads 0xE0 or 0.
    uint16_t code;
    uint8_t character;
    size_t used;
  } cases[] = {
      {"\x1b[A", kKeyUp, 0xE0, 3},
      {"\x1b[B", kKeyDown, 0xE0, 3},
      {"\x1b[C", kKeyRight, 0xE0, 3},
      {"\x1b[D", kKeyLeft, 0xE0, 3},
      {"\x1bOA", kKeyUp, 0xE0, 3},  // application cursor mode
      {"\x1b[H", kKeyHome, 0xE0, 3},
      {"\x1b[F", kKeyEnd, 0xE0, 3},
      {"\x1b[1~", kKeyHome, 0xE0, 4},
      {"\x1b[4~", kKeyEnd, 0xE0, 4},
      {"\x1b[2~", kKeyInsert, 0xE0, 4},
      {"\x1b[3~", kKeyDelete, 0xE0, 4},
      {"\x1b[5~", kKeyPageUp, 0xE0, 4},
      {"\x1b[6~", kKeyPageDown, 0xE0, 4},
      {"\x1b[1;5A", 0x8D00, 0xE0, 6},  // Ctrl+Up
      {"\x1b[1;5D", 0x7300, 0xE0, 6},  // Ctrl+Left
      {"\x1b[5;5~", 0x8400, 0xE0, 6},  // Ctrl+PgUp
      {"\x1bOP", kKeyF1, 0, 3},
      {"\x1b[15~", 0x3F00, 0, 5},  // F5
      {"\x1b[21~", 0x4400, 0, 5},  // F10
      {"\r", kKeyEnter, 0x0D, 1},
      {"\n", kKeyEnter, 0x0D, 1},
      {"\x7f", kKeyBackspace, 0x08, 1},
      {"\t", kKeyTab, 0x09, 1},
      {"a", 0x1E61, 'a', 1},
      {"Q", 0x1051, 'Q', 1},
      {"5", 0x0635, '5', 1},
      {" ", 0x3920, ' ', 1},
      {"\xc3\xa4", 0x0084, 0x84, 2},  // ä as UTF-8 -> code page 437 0x84
      {"\x1bx", kKeyEsc, 0x1B, 1},    // Esc followed by another key
  };
  for (const auto& c : cases) {
    DecodedKey d = DecodeKeyBytes(c.bytes, true);
    SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
    ASSERT_TRUE(d.is_key);
    EXPECT_EQ(d.used, c.used);
    KeyRecord r = MakeKeyRecord(d.key);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.character, c.character);
  }
}

TEST(KeyDecodeTest, IncompleteAndUnknownSequences) {
  // Incomplete: wait for more while more may come; a lone ESC is the Esc key.
  EXPECT_EQ(DecodeKeyBytes("\x1b", true).used, 0u);
  // The flag says whether more bytes may follow; with false, the ESC that was held back above
  // becomes a key.
  DecodedKey esc = DecodeKeyBytes("\x1b", false);
  EXPECT_TRUE(esc.is_key);
  EXPECT_EQ(MakeKeyRecord(esc.key).code, kKeyEsc);
  EXPECT_EQ(DecodeKeyBytes("\x1b[1;", true).used, 0u);
  EXPECT_EQ(DecodeKeyBytes("\xc3", true).used, 0u);
  // Unknown or broken input is consumed without making a key.
  for (const char* bytes : {"\x1b[99~", "\x1b[M", "\x1bOz", "\xe2\x82\xac" /* euro sign */, "\x80"}) {
    DecodedKey d = DecodeKeyBytes(bytes, true);
    EXPECT_FALSE(d.is_key) << testing::PrintToString(std::string(bytes));
    // A caller that advances by `used` would loop forever on a zero here.
    EXPECT_GT(d.used, 0u);
  }
  EXPECT_EQ(DecodeKeyBytes("", false).used, 0u);
}

TEST(BreakHandlerTest, SignalsSetAbortedAndTheProcessGoesOn) {
  std::atomic<uint8_t> error{0};
  InstallBreakHandler(error);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    // Reset each time, so that 255 can only come from the signal just raised.
    error.store(0);
    raise(sig);
    EXPECT_EQ(error.load(), 255) << sig;
  }
  raise(SIGPIPE);  // ignored: would end the process otherwise
  // Drops a request left from earlier; reading the flag also clears it.
  TakeResizeRequest();
  EXPECT_FALSE(TakeResizeRequest());
  raise(SIGWINCH);
  EXPECT_TRUE(TakeResizeRequest());
  EXPECT_FALSE(TakeResizeRequest());
  RemoveBreakHandler();
}

}  // namespace
}  // namespace qs
