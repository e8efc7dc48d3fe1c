// Fido packets and stored messages.
#include <algorithm>
#include <cstring>

#include "config/netmail_tables.h"
#include "config/settings.h"
#include "decode/block_scanner.h"
#include "decode/message_shortening.h"
#include "config/area_matching.h"
#include "input/fido_format.h"
#include "input/fido_reader.h"
#include "input/input_files.h"
#include "input/line_reader.h"
#include "input/text_reader.h"
#include "input/zconnect_reader.h"
#include "input/input_context.h"
#include "logs/run_statistics.h"
#include "system/error_code.h"

namespace qs {
namespace {


uint16_t Word(const char* p) {
  return static_cast<uint16_t>(static_cast<uint8_t>(p[0]) | (static_cast<uint8_t>(p[1]) << 8));
}

// A NUL-terminated string of at most `width` bytes.
std::string FixedString(const char* p, size_t width) {
  size_t n = 0;
  while (n < width && p[n] != 0) ++n;
  return std::string(p, n);
}

uint16_t NumberField(std::string_view text) {
  int32_t v = ParseNumber(text);
  if (v < 0) return 0;
  return v > 0xFFFF ? 0xFFFF : static_cast<uint16_t>(v);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// What the kludge lines of a netmail tell about its destination.
struct KludgeAddress {
  FidoAddress address;
  bool topt_seen = false;
};

void ReadKludge(std::string_view line, KludgeAddress& k) {
  if (LineStartsWith(line, "\x01TOPT ")) {
    k.address.Point = NumberField(line.substr(6));
    k.address.HasPoint = true;
    k.topt_seen = true;
  } else if (LineStartsWith(line, "\x01INTL ")) {
    std::string_view rest = line.substr(6);
    size_t blank = rest.find(' ');
    if (blank == std::string_view::npos) return;
    FidoAddress a;
    if (!ParseAddress(rest.substr(0, blank), a)) return;
    if (k.topt_seen && !a.HasPoint) {
      a.Point = k.address.Point;
      a.HasPoint = true;
    }
    k.address = a;
  } else if (LineStartsWith(line, "\x01MSGID: ")) {
    if (k.address.Zone != kAddressWildcard) return;
    std::string_view rest = line.substr(8);
    size_t n = 0;
    while (n < rest.size() && IsDigit(rest[n])) ++n;
    if (n > 0 && n < rest.size() && rest[n] == ':') k.address.Zone = NumberField(rest.substr(0, n));
  }
}

void CountMessage(const InputContext& context) {
  context.stats.messages_read += 1;
  context.input.file.messages += 1;
  if (context.input.file.messages % 10 == 0) RefreshInputProgress(context.input, context.stats);
}

// Reads one packed (kind 2) or stored (kind 4) message whose header starts at
// the read position.
void ReadFidoMessage(const InputContext& context, uint8_t kind) {
  InputState& input = context.input;
  MessageContext& m = input.message;
  StartMessageRecord(context);
  m.message_start = input.out.Position();
  const char* h = input.in_buffer.get() + input.read_pos;
  KludgeAddress k;
  if (kind == KindFidoPacket) {
    k.address.Zone = kAddressWildcard;
    k.address.Net = Word(h + kPackedDestNetOffset);
    k.address.Node = Word(h + kPackedDestNodeOffset);
    TakeInput(input, kPackedHeaderSize);
    input.state = ReadMore;
    ReadLine(context, LineFidoString);  // date and time
    ReadLine(context, LineFidoString);
    std::string recipient = input.line;
    ReadLine(context, LineFidoString);  // sender
    ReadLine(context, LineFidoString);
    std::string subject = input.line;
    m.recipient_name = recipient.substr(0, 36);
    m.area = ("NETMAIL: " + recipient).substr(0, 80);
    m.subject = subject.substr(0, 80);
  } else {
    m.recipient_name = FixedString(h + kStoredRecipientOffset, kStoredRecipientSize);
    m.subject = FixedString(h + kStoredSubjectOffset, kStoredSubjectSize);
    m.area = ("NETMAIL: " + m.recipient_name).substr(0, 80);
    uint16_t zone = Word(h + kStoredDestZoneOffset);
    k.address.Zone = zone == 0 ? kAddressWildcard : zone;
    k.address.Net = Word(h + kStoredDestNetOffset);
    k.address.Node = Word(h + kStoredDestNodeOffset);
    k.address.Point = Word(h + kStoredDestPointOffset);
    k.address.HasPoint = k.address.Point != 0;
    TakeInput(input, kStoredHeaderSize);
    input.state = ReadMore;
  }
  m.part_mark = m.subject;
  if (input.state == ReadFileEnd) {
    // The header was all that was left.
    CountMessage(context);
    return;
  }

  ReadLine(context, LineFidoMessage);
  if (LineStartsWith(input.line, "AREA:")) {
    m.area = input.line.substr(5, 80);
    input.line.clear();
    m.fido_netmail = false;
    StoreMessageFields(context);
    BeginMessage(context);
  } else {
    StoreMessageFields(context);
    BeginMessage(context);
    while (!input.line.empty() && input.line[0] == '\x01' && input.state == ReadMore &&
           context.error.Ok()) {
      ReadKludge(input.line, k);
      ReadLine(context, LineFidoMessage);
    }
    m.area = (m.area + "@" + FormatAddress(k.address)).substr(0, 80);
    m.address = k.address;
    m.source_directory = input.current_directory.substr(0, 68);
    m.fido_netmail = true;
    if (NetmailFilterActive(context.netmail) && input.state == ReadMore) {
      m.netmail_match = NetmailFilterCheck(context.netmail, m.address, m.recipient_name);
    }
    StoreDestinationFields(context);
  }

  if (m.netmail_match || IsDecodeArea(context.areas, m.area)) {
    if (!input.line.empty()) ScanLine(context, input.line);
    while (input.state == ReadMore && context.error.Ok()) {
      ReadLine(context, LineFidoMessage);
      if (!input.line.empty()) ScanLine(context, input.line);
    }
    // The body ends in front of the message's NUL or Ctrl-Z (also when that
    // is the last byte of the file).
    input.body_end = input.LineEnd();
    EndMessage(context);
    m.netmail_match = false;
    context.stats.messages_scanned += 1;
    input.file.scanned += 1;
  } else {
    while (input.state == ReadMore && context.error.Ok()) ReadLine(context, LineFidoMessage);
  }
  CountMessage(context);
}

}  // namespace

void ReadFidoMessages(const InputContext& context, uint8_t kind) {
  InputState& input = context.input;
  if (kind == KindFidoMessage) {
    if (AvailableInput(input, context.stats) > kStoredHeaderSize && context.error.Ok()) {
      ReadFidoMessage(context, kind);
    }
    // Whatever follows the stored message stays as it is.
    if (context.error.Ok()) CopyRestOfInput(input, context.stats);
    return;
  }
  while (input.state != ReadFileEnd && context.error.Ok()) {
    size_t avail = AvailableInput(input, context.stats);
    if (avail < 2) break;
    // The terminator ends the messages, and so does any other type than a
    // packed message's 2: what follows is no message (a tosser stops there too).
    if (Word(input.in_buffer.get() + input.read_pos) != kPackedMessageType) break;
    if (avail <= kPackedHeaderSize) break;
    ReadFidoMessage(context, kind);
  }
}

void ReadPacket(const InputContext& context) {
  InputState& input = context.input;
  TakeInput(input, kPacketHeaderSize);
  ReadFidoMessages(context, KindFidoPacket);
  if (!context.error.Ok()) return;
  static const char kTerminator[2] = {0, 0};
  AppendOutput(input, kTerminator, 2);
  size_t avail = AvailableInput(input, context.stats);
  if (avail >= 2 && Word(input.in_buffer.get() + input.read_pos) == 0) {
    // The input's own terminator; bytes behind it stay as they are.
    input.read_pos += 2;
  }
  // A packet cut short, or one whose messages end in bytes of no message type,
  // keeps those bytes behind the terminator of the copy. That alone does not
  // make the copy replace the input: a packet is rewritten only when one of
  // its messages was changed, and then it ends with its terminator.
  CopyRestOfInput(input, context.stats);
}

}  // namespace qs
