/*
 * Runs one fuzzed mail file through the program in a scratch directory and judges what is left on
 * disk. The first input byte selects the modify action, the rest becomes the mail; a per-kind
 * record supplies the file name, INI word, format check and line layout, so one body serves four
 * formats. Stray files and the part database are checked first, then the mail itself, by comparing
 * the bytes before and after the run. How strict that comparison is depends on the action and on
 * whether the mail was well formed to begin with.
 */
#include "reader_fuzz.h"

#include <string>

#include "fuzz_run.h"
#include "mail_formats.h"

namespace qs::fuzz {

namespace {

struct KindInfo {
  const char* file_name;
  const char* ini_kind;  // the kind's word in a [MODIFYAREA] line
  bool (*well_formed)(std::string_view);
  MailLayout layout;
};

// Plain text has no structure that a run could break, so the before and after format check passes
// trivially for it.
bool AlwaysWellFormed(std::string_view) { return true; }

KindInfo InfoOf(MailKind kind) {
  switch (kind) {
    case MailKind::Text: return {"mail.txt", "TEXT", AlwaysWellFormed, MailLayout::Text};
    case MailKind::Packet: return {"mail.pkt", "PKT", WellFormedPacket, MailLayout::Fido};
    case MailKind::StoredMessage: return {"1.msg", "MSG", WellFormedStoredMessage, MailLayout::Fido};
    case MailKind::ZConnect: return {"mail.zer", "ZCONNECT", WellFormedZConnect, MailLayout::ZConnect};
  }
  return {"mail.txt", "TEXT", AlwaysWellFormed, MailLayout::Text};
}

// The [MODIFYAREA] actions; index 0: no line, the mail stays unchanged.
constexpr const char* kModes[] = {nullptr, "NO", "SHORTEN", "DELETE", "MAYDELETE"};

}  // namespace

int FuzzReader(MailKind kind, const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const KindInfo info = InfoOf(kind);
  // Five modes, so a first byte of 7 gives index 2, SHORTEN.
  const size_t mode_index = data[0] % (sizeof kModes / sizeof kModes[0]);
  const char* mode = kModes[mode_index];
  const std::string mail(reinterpret_cast<const char*>(data + 1), size - 1);

  RunDirectory dir;
  std::string extra = "[MODIFYAREA]\n";
  if (mode != nullptr) extra += std::string("*,") + mode + "," + info.ini_kind + "\n";
  dir.WriteIni(extra + "[END]\n");
  const std::string path = dir / (std::string("mail/") + info.file_name);
  WriteFileBytes(path, mail);

  const RunResult run = RunInProcess(dir, {path});
  const std::string context = std::string("mode ") + (mode ? mode : "(none)") + ", exit code " +
                              std::to_string(run.exit_code) + "\n" + run.printed;

  CheckNoStrayFiles(dir);
  CheckPartsInsideData(ReadStoredDatabase(dir), "after the decoding run");

  // Only the input file is left in the mail directory: no copy stays behind.
  for (const std::string& file : FilesBelow(dir / "mail")) {
    QS_FUZZ_CHECK(file == info.file_name, "left in the mail directory: " + file + "\n" + context);
  }
  // Indexes 3 and 4 are DELETE and MAYDELETE. Text is left out because ModifyModeFor turns both
  // into SHORTEN for it, so its closing marker lines must survive in every mode.
  const bool deleting = mode_index >= 3 && kind != MailKind::Text;
  const bool still_there = !FilesBelow(dir / "mail").empty();
  // Only a stored message is a file of its own that deletion may remove; a packet, a ZConnect
  // buffer or a text file has to stay, even if its content shrinks.
  if (!still_there) {
    QS_FUZZ_CHECK(deleting && kind == MailKind::StoredMessage, "the input file is gone\n" + context);
    return 0;
  }
  const std::string after = ReadFileBytes(path);
  if (mode == nullptr || mode_index == 1) {
    QS_FUZZ_CHECK(after == mail, "the mail changed although it may not be changed\n" + context);
  }
  // Nothing is demanded of mail that was malformed before the run.
  if (info.well_formed(mail)) {
    QS_FUZZ_CHECK(info.well_formed(after), "well-formed mail is no longer well formed\n" + context);
  }
  if (!deleting) {
    const std::string lost = LostMarkerLine(mail, after, info.layout);
    QS_FUZZ_CHECK(lost.empty(), "a line behind the last coded block of its message disappeared: " + lost + "\n" + context);
  }
  return 0;
}

}  // namespace qs::fuzz
