// Netmail in stored-message and packet form.
#include "forward/netmail_writer.h"

#include <cstdio>

#include "forward/forward_note.h"
#include "system/code_page.h"
#include "system/file_services.h"

namespace qs {
namespace {

constexpr size_t kNoticeLineMax = 255;
constexpr size_t kDateField = 20;
// NextMessageName hands out no number above this, so a stored message name has at most eight
// digits.
constexpr uint32_t kMaxMessageNumber = 99999999;

// Low byte first: 0x1234 becomes 34 12. It overwrites bytes that must already exist, so `out` has
// to reach offset + 2 before the call.
void PutWord(std::string& out, size_t offset, uint16_t value) {
  out[offset] = static_cast<char>(value & 0xFF);
  out[offset + 1] = static_cast<char>(value >> 8);
}

void AppendWord(std::string& out, uint16_t value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>(value >> 8));
}

// A text field of fixed width: the text cut to width - 1, zero-filled.
void PutText(std::string& out, size_t offset, size_t width, std::string_view text) {
  // Cutting to width - 1 leaves the field's last byte zero, because the header starts zero-filled.
  // Replacing n bytes by n bytes keeps the length, so the offsets behind this field stay right.
  const size_t n = std::min(text.size(), width - 1);
  out.replace(offset, n, text.substr(0, n));
}

uint16_t PointOf(const FidoAddress& address) { return address.HasPoint ? address.Point : 0; }

// Origin and destination are both the own address, since the packet is handed to the local tosser.
// The real recipient stands only in the packed message header and the kludges. Bytes not set here
// stay zero.
std::string PacketHeader(const FidoAddress& own) {
  std::string h(kPacketHeaderSize, '\0');
  PutWord(h, 0x00, own.Node);
  PutWord(h, 0x02, own.Node);
  PutWord(h, 0x12, 2);  // packet type
  PutWord(h, 0x14, own.Net);
  PutWord(h, 0x16, own.Net);
  h[0x19] = 3;  // major revision
  PutWord(h, 0x22, own.Zone);
  PutWord(h, 0x24, own.Zone);
  PutWord(h, 0x2E, own.Zone);
  PutWord(h, 0x30, own.Zone);
  PutWord(h, 0x32, PointOf(own));
  PutWord(h, 0x34, PointOf(own));
  return h;
}

// The four texts have variable length and are found only by their closing NUL, in the order date,
// to, from, subject. A NUL inside one would shift the rest, which is why ComposeNetmail passes
// name and subject through LineSafeText first. Zones and points have no place here; Kludges
// carries them.
std::string PackedMessageHeader(const FidoAddress& own, const NetmailRequest& request,
                                const std::string& date, const std::string& to,
                                const std::string& subject) {
  std::string m;
  AppendWord(m, 2);  // message type
  AppendWord(m, own.Node);
  AppendWord(m, request.recipient.address.Node);
  AppendWord(m, own.Net);
  AppendWord(m, request.recipient.address.Net);
  AppendWord(m, request.attribute);
  AppendWord(m, 0);  // cost
  for (const std::string* text : {&date, &to}) {
    m += *text;
    m.push_back('\0');
  }
  m += kForwardProgramName;
  m.push_back('\0');
  m += subject;
  m.push_back('\0');
  return m;
}

// Unlike the packed form, the texts sit at fixed offsets in the order from, to, subject, date. The
// destination node precedes the own node, but the own net precedes the destination net, so the
// offsets must not be paired by pattern.
std::string StoredMessageHeader(const FidoAddress& own, const NetmailRequest& request,
                                const std::string& date, const std::string& to,
                                const std::string& subject) {
  const FidoAddress& dest = request.recipient.address;
  std::string h(kStoredHeaderSize, '\0');
  PutText(h, 0x00, kNetmailNameField, kForwardProgramName);
  PutText(h, 0x24, kNetmailNameField, to);
  PutText(h, 0x48, kNetmailSubjectField, subject);
  PutText(h, 0x90, kDateField, date);
  PutWord(h, 0xA6, dest.Node);
  PutWord(h, 0xA8, own.Node);
  PutWord(h, 0xAC, own.Net);
  PutWord(h, 0xAE, dest.Net);
  PutWord(h, 0xB0, dest.Zone);
  PutWord(h, 0xB2, own.Zone);
  PutWord(h, 0xB4, PointOf(dest));
  PutWord(h, 0xB6, PointOf(own));
  PutWord(h, 0xBA, request.attribute);
  return h;
}

// Control lines that start with 0x01 and end with CR. For a recipient 2:240/100.5 and the own
// address 2:240/1 the result holds TOPT 5, no FMPT, and INTL 2:240/100 2:240/1. INTL has no
// points, hence the separate lines for them.
std::string Kludges(const FidoAddress& own, const FidoAddress& dest, uint32_t serial) {
  std::string k;
  if (dest.HasPoint && dest.Point != 0) k += "\x01TOPT " + std::to_string(dest.Point) + "\r";
  if (own.HasPoint && own.Point != 0) k += "\x01" "FMPT " + std::to_string(own.Point) + "\r";
  k += "\x01INTL " + std::to_string(dest.Zone) + ":" + std::to_string(dest.Net) + "/" +
       std::to_string(dest.Node) + " " + std::to_string(own.Zone) + ":" + std::to_string(own.Net) + "/" +
       std::to_string(own.Node) + "\r";
  // Eight digits and the NUL; a serial of 0x2A gives 0000002A.
  char digits[9];
  std::snprintf(digits, sizeof digits, "%08X", serial);
  k += "\x01MSGID: " + FormatAddress(own) + " " + digits + "\r";
  return k;
}

// Empty text is refused, so a file called just ".msg" does not count as a number.
bool AllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

// The remainders keep the parts at two digits, so the text is 19 characters long and fills the
// 20-byte date field of both header forms exactly, with its NUL.
std::string NetmailDateText(const ClockReading& now) {
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // A month outside 1 to 12 becomes January, which keeps the table index in range.
  const int month = now.month >= 1 && now.month <= 12 ? now.month : 1;
  char text[32];
  std::snprintf(text, sizeof text, "%02d %s %02d  %02d:%02d:%02d", now.day % 100, kMonths[month - 1],
                now.year % 100, now.hour % 100, now.minute % 100, now.second % 100);
  return text;
}

std::string ExpandNoticeLine(const NetmailTables& tables, std::string_view line,
                             const NetmailRecipient& recipient, std::string_view file_path,
                             int64_t file_size) {
  const MacroList macros = {
      {"$NODE", FormatAkaForZone(tables, recipient.address.Zone)},
      {"$USERNAME", LineSafeText(recipient.name)},
      {"$FILENAME", LineSafeText(ExtractFileName(file_path))},
      {"$FILESIZE", std::to_string(file_size)},
      {"$HOLDDAYS", std::to_string(tables.HOLDDAYS)},
  };
  // The cut comes after the expansion, so a long user or file name counts towards the limit and
  // can push out the end of the line.
  std::string text = ExpandMacros(line, macros);
  if (text.size() > kNoticeLineMax) text.resize(kNoticeLineMax);
  return text;
}

// `bytes` is emptied first and filled only at the end, so a caller that gets kNoRoom holds no
// half-made netmail.
NetmailResult ComposeNetmail(const NetmailTables& tables, const NetmailRequest& request,
                             const ClockReading& now, uint32_t serial, std::string& bytes) {
  bytes.clear();
  // The own address is picked by the recipient's zone and then used alike in header, INTL and
  // MSGID, so they agree.
  const FidoAddress own = AkaForZone(tables, request.recipient.address.Zone);
  const bool packet = request.format == kRouteFormatPkt;

  std::string subject;
  // The first [SENDTEXT] line is the notice's subject and the others are its body. Without lines
  // the subject stays empty, which is allowed for a notice but not for an attach.
  if (request.mode == kNetmailNotice) {
    if (!tables.SendText.empty()) {
      subject = LineSafeText(ExpandNoticeLine(tables, tables.SendText.front(), request.recipient,
                                              request.file, request.file_size));
    }
    if (subject.size() >= kNetmailSubjectField) subject.resize(kNetmailSubjectField - 1);
  } else {
    subject = LineSafeText(request.file);
    // A cut path would name another file: the attach is not written.
    if (subject.size() >= kNetmailSubjectField || subject.empty()) return NetmailResult::kNoRoom;
  }
  std::string to = LineSafeText(request.recipient.name);
  if (to.size() >= kNetmailNameField) to.resize(kNetmailNameField - 1);
  const std::string date = NetmailDateText(now);

  std::string head = packet ? PacketHeader(own) + PackedMessageHeader(own, request, date, to, subject)
                            : StoredMessageHeader(own, request, date, to, subject);
  head += Kludges(own, request.recipient.address, serial);
  // In a packet the first NUL ends the message text and the other two form a zero message type,
  // which ends the packet. A stored message needs only the NUL of its text.
  const std::string end = packet ? std::string(3, '\0') : std::string(1, '\0');
  if (head.size() + end.size() >= kWorkBufferSize) return NetmailResult::kNoRoom;

  // The end bytes have their room kept; the body takes what is left.
  std::string buffer = std::move(head);
  buffer.reserve(kWorkBufferSize);
  auto append_body = [&](std::string line) {
    line.push_back('\r');
    // The room must be greater than the line with its CR. With 8100 bytes held in a packet, 8192 -
    // 8100 - 3 leaves 89, so a line of 88 goes in and one of 89 does not. The check on `head` and
    // this strict comparison keep the unsigned subtraction from wrapping. A later, shorter line
    // may still fit.
    if (kWorkBufferSize - buffer.size() - end.size() > line.size()) buffer += line;
  };
  if (request.mode == kNetmailNotice) {
    for (size_t i = 1; i < tables.SendText.size(); ++i) {
      append_body(LineSafeText(ExpandNoticeLine(tables, tables.SendText[i], request.recipient,
                                                request.file, request.file_size)));
    }
  } else if (tables.ATTACHMESSAGE) {
    append_body("This message is carrying a file attach.");
  }
  buffer += end;
  bytes = std::move(buffer);
  return NetmailResult::kWritten;
}

std::string NextMessageName(const std::string& directory) {
  uint64_t highest = 0;
  bool one_taken = false;  // for the numbering that starts again
  DirEntry entry;
  for (int found = FindFirstEntry(directory + "*.msg", 0, entry, true); found == 0;
       found = FindNextEntry(entry)) {
    const std::string_view name = entry.name;
    const size_t dot = name.find('.');
    // The extension is taken from the first dot, so 5.bak.msg is passed over.
    if (dot == std::string_view::npos || !EqualNoCase(name.substr(dot), ".msg")) continue;
    std::string_view digits = name.substr(0, dot);
    if (!AllDigits(digits)) continue;
    while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
    // Leading zeros are gone by now, so ten or more digits really mean a number above the maximum.
    // Such a name counts as 100000000, which keeps stoull from overflowing and makes the numbering
    // restart.
    const uint64_t number = digits.size() > 9 ? uint64_t{kMaxMessageNumber} + 1 : std::stoull(std::string(digits));
    if (number > highest) highest = number;
    // Notes 001.msg or 1.MSG too, which a look for the exact name 1.msg could miss.
    if (number == 1) one_taken = true;
  }
  FindCloseEntry(entry);
  // A highest number of 41 gives 42, an empty directory gives 1, and 99999999 gives 1 again.
  const uint64_t next = highest >= kMaxMessageNumber ? 1 : highest + 1;
  std::string name = std::to_string(next) + ".msg";
  // A tosser reads N.MSG and N.msg alike.
  if ((next == 1 && one_taken) || PathExists(directory + name)) return {};
  return name;
}

std::string NextPacketName(const std::string& directory, const ClockReading& now) {
  // Day 5 at 21:07:33 gives 521 * 10000 + 733 = 5210733, written as 05210733.pkt. Raising it is
  // plain counting, so 05210759 is followed by 05210760, which is no longer a time of day.
  uint32_t number = static_cast<uint32_t>(((now.day % 100) * 100 + now.hour % 100) * 10000 +
                                          (now.minute % 100) * 100 + now.second % 100);
  for (int tries = 0; tries <= 1000; ++tries) {
    char name[16];
    std::snprintf(name, sizeof name, "%08u.pkt", number);
    if (!PathExists(directory + name)) return name;
    number = (number + 1) % 100000000;
  }
  return {};
}

NetmailResult WriteNetmail(const NetmailTables& tables, const NetmailRequest& request,
                           const ClockReading& now, uint32_t serial, std::string* written) {
  std::string bytes;
  NetmailResult result = ComposeNetmail(tables, request, now, serial, bytes);
  if (result != NetmailResult::kWritten) return result;
  const std::string directory = AddBackslash(request.directory);
  // The name is only chosen here, not reserved. If another program takes it before PublishFile,
  // that call reports kIoExists and the result is kNameTaken.
  const std::string name = request.format == kRouteFormatPkt ? NextPacketName(directory, now)
                                                             : NextMessageName(directory);
  if (name.empty()) return NetmailResult::kNameTaken;

  // Hidden while it is written: a tosser takes only complete messages.
  int serial_number = 0;
  File file;
  std::string temp;
  IoStatus status = kIoExists;
  // Only an existing temporary name leads to another try with the next number; other errors end
  // the loop at once.
  for (int tries = 0; tries < 100 && status == kIoExists; ++tries) {
    temp = directory + ".qorvsift-" + std::to_string(ProcessId()) + "-" +
           std::to_string(++serial_number) + ".tmp";
    status = CreateExclusive(file, temp, 0640);
  }
  if (status != kIoOk) return NetmailResult::kIoError;
  status = WriteFile(file, bytes.data(), bytes.size());
  if (status == kIoOk) status = SyncFile(file);
  // The file is closed even after a failed write or sync, and the first error is the one that is
  // kept.
  const IoStatus closed = CloseFile(file);
  if (status == kIoOk) status = closed;
  if (status == kIoOk) status = PublishFile(temp, directory + name);
  if (status != kIoOk) {
    DeleteFile(temp);
    return status == kIoExists ? NetmailResult::kNameTaken : NetmailResult::kIoError;
  }
  if (written) *written = directory + name;
  return NetmailResult::kWritten;
}

}  // namespace qs
