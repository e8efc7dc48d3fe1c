// The mail being read, as the scanner and the shortening see it: the message
// whose lines are scanned, where the line being scanned lies in the copy of
// the mail, and the edits that shorten that copy. The input stage owns the
// copy, keeps these fields up to date and implements the edits.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "config/area_tables.h"  // InputKind, ModifyMode
#include "system/fido_address.h"
#include "system/file_services.h"

namespace qs {

// The description of the message being read.
struct MessageContext {
  uint8_t kind = KindText;          // InputKind of the current input file
  std::string subject;              // at most 80 characters
  std::string area;                 // at most 80; "NETMAIL: " + recipient for netmail
  std::string part_mark;            // at most 80; the key that ties the parts of a posting
  FidoAddress address{};            // destination of a Fido netmail, zero otherwise
  std::string recipient_name;       // at most 36 characters
  std::string source_directory;     // at most 68 characters (Fido netmail)
  uint8_t modify_mode = ModifyNo;   // ModifyMode for this message
  bool message_open = false;        // BeginMessage ran, EndMessage not yet
  bool message_decoded = false;     // at least one part of this message was stored
  bool message_modified = false;    // the copied message was changed
  int64_t message_start = 0;        // output position of the message header
  int64_t body_start = 0;           // output position of the body
  bool netmail_match = false;       // the message matched the netmail filter
  bool fido_netmail = false;        // a Fido netmail (its part record keeps kind and address)
};

// Per-file counters shown while a file is read.
struct FileCounters {
  uint32_t file_number = 0;
  std::string label;          // 8.3 name padded to 13, plus the kind label
  int64_t size = 0;
  int64_t bytes_read = 0;
  uint32_t messages = 0;
  uint32_t scanned = 0;
  uint32_t decoded = 0;
  int64_t data_bytes = 0;
};

// The temporary copy of the input file being written. Bytes before `base` are
// in the file, bytes from `base` on are in `buffer` (`fill` of them).
struct OutputCopy {
  bool active = false;   // the copy is being written
  // The status of the copy's first failure (later ones do not replace it);
  // a failed copy is thrown away.
  IoStatus failure = kIoOk;
  File file;
  std::string path;      // full name of the copy
  std::unique_ptr<char[]> buffer;  // kOutputCapacity bytes during the decoding stage
  int64_t base = 0;      // file position at which the buffer starts
  size_t fill = 0;       // bytes in the buffer
  int64_t Position() const { return base + static_cast<int64_t>(fill); }
  bool failed() const { return failure != kIoOk; }
  void Fail(IoStatus status) {
    if (failure == kIoOk) failure = status;
  }
};

// What the scanner reads on every line and the shortening updates: plain
// fields, so the scanner's per-line path reads them without a call.
struct ScannedMail {
  // The line just read starts here in the copy.
  int64_t line_position = 0;
  // The line was ended by the message's NUL or Ctrl-Z (Fido message text):
  // the last byte copied is the terminator, not part of the line.
  bool line_ends_message = false;
  // Output position behind the line just read: its line end included, a
  // message terminator that ended it left out.
  int64_t LineEnd() const { return out.Position() - (line_ends_message ? 1 : 0); }
  // Where the body of the message being ended stops in the copy (the reader
  // sets it before EndMessage; -1 = at the start of the line just read). A
  // block that runs to the end of its message is replaced up to here.
  int64_t body_end = -1;

  // What happened to the current file.
  bool file_changed = false;      // the copy differs from the input
  bool message_deleted = false;   // a message of the file was deleted

  OutputCopy out;
  MessageContext message;
  FileCounters file;
};

// The edits of the copy that the shortening makes. Both do nothing unless a
// copy is being written and has not failed.
class MailCopyEditor {
 public:
  // Replaces the copy's bytes [from, to) by text. False when nothing was done
  // (no copy, or a failure: the copy is then marked failed).
  virtual bool ReplaceRange(int64_t from, int64_t to, std::string_view text) = 0;
  // Cuts the copy back to position `pos`. False when nothing was done.
  virtual bool CutBack(int64_t pos) = 0;

 protected:
  MailCopyEditor() = default;
  MailCopyEditor(const MailCopyEditor&) = default;
  MailCopyEditor& operator=(const MailCopyEditor&) = default;
  ~MailCopyEditor() = default;
};

}  // namespace qs
