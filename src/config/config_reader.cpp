// The reader of QORVSIFT.INI.
//
// The file is a text of lines (LF, CR LF or CR). Each line is trimmed of
// blanks; ";" starts a comment line; empty lines count only as text lines of
// [SHORTTEXT] and [SENDTEXT]. Outside a section only the eight section heads
// mean something; inside, "[END]" closes the section and every other line
// goes to the section's handler. The first error ends the reading; after the
// last line the cross-section checks run.
#include "config/config_reader.h"

#include <cstdlib>
#include <vector>

#include "config/area_tables.h"
#include "config/directory_question.h"
#include "config/ini_sections.h"
#include "config/netmail_tables.h"
#include "config/settings.h"
#include "system/code_page.h"
#include "system/dates.h"
#include "system/file_services.h"
#include "system/io_status.h"

namespace qs {

namespace {

constexpr size_t kReadBufferSize = 8192;
constexpr size_t kMaxKeyOrValue = 127;

// State of one reading of the file.
struct Reader {
  ConfigContext& config;
  std::string base_directory;  // directory holding the INI, ends with "/"
  IniSection section = IniSection::None;
  int line_number = 0;
  std::string outbound_path;  // OUTBOUNDPATH of [FILTERSETTINGS]
  std::string reason;         // ConfigReason: the first error
};

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

std::string InvalidCommand(std::string_view raw) { return "invalid command: " + std::string(raw); }

// A text in double quotes; false when the quotes are missing.
bool QuotedText(std::string_view raw_value, size_t max, std::string& target) {
  if (raw_value.empty() || raw_value.front() != '"' || raw_value.back() != '"') return false;
  std::string_view inner =
      raw_value.size() == 1 ? std::string_view() : raw_value.substr(1, raw_value.size() - 2);
  target = std::string(inner.substr(0, max));
  return true;
}

bool YesNo(std::string_view value, bool& flag) {
  if (value == "YES") {
    flag = true;
  } else if (value == "NO") {
    flag = false;
  } else {
    return false;
  }
  return true;
}

struct ListItem {
  std::string_view name;
  uint16_t bits;
};

constexpr ListItem kFileDescItems[] = {{"BBS", kFileDescBbs}, {"4DOS", kFileDesc4Dos}};

constexpr ListItem kLogLevelItems[] = {
    {"EXTRACT", kLogExtract},           {"FILEDESC", kLogFiledesc},
    {"ERRORS", kLogErrors},             {"DELETE", kLogDelete},
    {"RENAME", kLogRename},             {"SKIP", kLogSkip},
    {"OVERWRITE", kLogOverwrite},       {"STATISTICDATA", kLogStatisticData},
    {"STATISTICEVER", kLogStatisticEver}, {"ALL", kLogAll},
};

// A list of keywords separated by ","; the union of their bits. An unknown
// item (looked up as it is, not trimmed) sets the reason naming it.
template <size_t N>
bool ParseList(std::string_view value, const ListItem (&items)[N], std::string_view raw_line,
               uint16_t& bits, std::string& reason) {
  uint16_t result = 0;
  while (!value.empty()) {
    size_t comma = value.find(',');
    std::string_view item = value.substr(0, comma);
    value = comma == std::string_view::npos ? std::string_view() : TrimBlanks(value.substr(comma + 1));
    bool known = false;
    for (const ListItem& candidate : items) {
      if (item == candidate.name) {
        result |= candidate.bits;
        known = true;
        break;
      }
    }
    if (!known) {
      reason = InvalidCommand(raw_line) + " (" + std::string(item) + ")";
      return false;
    }
  }
  bits = result;
  return true;
}

// DELDAYS must be a plain whole number: decimal digits only.
bool PlainWholeNumber(std::string_view value) {
  if (value.empty()) return false;
  for (char c : value) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

void DirectorySetting(Reader& reader, std::string_view raw_value, std::string& target) {
  target = IniDirectory(reader.base_directory, raw_value);
  if (!target.empty() && !EnsureDirectory(reader.config, target)) {
    reader.reason = target + " doesn't exist";
  }
}

void HandleGeneralLine(Reader& reader, std::string_view raw, std::string_view upper) {
  Settings& s = reader.config.settings;
  std::string& reason = reader.reason;
  size_t eq = upper.find('=');
  if (eq == std::string_view::npos) {
    reason = InvalidCommand(raw);
    return;
  }
  std::string_view key = upper.substr(0, std::min(eq, kMaxKeyOrValue));
  std::string_view value = TrimBlanks(upper.substr(eq + 1)).substr(0, kMaxKeyOrValue);
  std::string_view raw_value = TrimBlanks(raw.substr(eq + 1)).substr(0, kMaxKeyOrValue);

  if (key == "DATABASEPATH") {
    DirectorySetting(reader, raw_value, s.DATABASEPATH);
  } else if (key == "EXTRACTPATH") {
    DirectorySetting(reader, raw_value, s.EXTRACTPATH);
  } else if (key == "EXTRACTBADPATH") {
    DirectorySetting(reader, raw_value, s.EXTRACTBADPATH);
  } else if (key == "LOGPATH") {
    DirectorySetting(reader, raw_value, s.LOGPATH);
  } else if (key == "LOGSUMPATH") {
    DirectorySetting(reader, raw_value, s.LOGSUMPATH);
  } else if (key == "DELDAYS") {
    int32_t number = ParseNumber(value);
    s.DELDAYS = static_cast<int16_t>(number);
    if (!PlainWholeNumber(value) || number < 0 || number > 32767) {
      reason = "invalid DELDAY setting";
    }
  } else if (key == "CRITICALSUBJLEN") {
    int32_t number = ParseNumber(value);
    s.CRITICALSUBJLEN = static_cast<uint8_t>(number);
    if (number > 255) reason = "invalid CRITICALSUBJLEN setting";
  } else if (key == "LOGMAILAREA" || key == "FILEDESCSTYLE" || key == "TEXTMARK" ||
             key == "SPLITTEXT") {
    std::string* target = &s.LOGMAILAREA;
    size_t max = 80;
    if (key == "FILEDESCSTYLE") {
      target = &s.FILEDESCSTYLE;
      max = 255;
    } else if (key == "TEXTMARK") {
      target = &s.TEXTMARK;
      max = 60;
    } else if (key == "SPLITTEXT") {
      target = &s.SPLITTEXT;
      max = 60;
    }
    if (!QuotedText(raw_value, max, *target)) reason = "inverted commans missing: " + std::string(raw);
  } else if (key == "AUTOFILEEXTENSION") {
    if (!YesNo(value, s.AUTOFILEEXTENSION)) reason = InvalidCommand(raw);
  } else if (key == "FORCEFILEJOINING") {
    if (!YesNo(value, s.FORCEFILEJOINING)) reason = InvalidCommand(raw);
  } else if (key == "ZIPMAGIC95COMPATIBILITY") {
    if (!YesNo(value, s.ZIPMAGIC95COMPATIBILITY)) reason = InvalidCommand(raw);
  } else if (key == "USELONGNAMES") {
    if (value == "YES") {
      s.USELONGNAMES = kLongNamesYes;
    } else if (value == "NO") {
      s.USELONGNAMES = kLongNamesNo;
    } else if (value == "FORCE") {
      s.USELONGNAMES = kLongNamesForce;
    } else {
      reason = InvalidCommand(raw);
    }
  } else if (key == "USEBASE64HEADER") {
    if (value == "YES") {
      s.USEBASE64HEADER = kBase64HeaderYes;
    } else if (value == "NO") {
      s.USEBASE64HEADER = kBase64HeaderNo;
    } else if (value == "AUTO") {
      s.USEBASE64HEADER = kBase64HeaderAuto;
    } else {
      reason = InvalidCommand(raw);
    }
  } else if (key == "MEMSIZE") {
    // The number must fit the budget's range as it is, not after a cut to 16 bits.
    int32_t number = value == "AUTO" ? kMemSizeAuto : ParseNumber(value);
    s.MEMSIZE = static_cast<uint16_t>(number);
    if (number < 0 || number > 0x8000) reason = "invalid MEMSIZE setting";
  } else if (key == "DUPEHANDLING") {
    if (!DupeHandlingCode(value, s.DUPEHANDLING)) {
      reason = "invalid DUPEHANDLING setting: " + std::string(value);
    }
  } else if (key == "FILEDESC") {
    uint16_t bits = 0;
    if (ParseList(value, kFileDescItems, raw, bits, reason)) s.FILEDESC = static_cast<uint8_t>(bits);
  } else if (key == "LOGLEVEL") {
    ParseList(value, kLogLevelItems, raw, s.LOGLEVEL, reason);
  } else {
    reason = InvalidCommand(raw);
  }
}

void HandleLine(Reader& reader, std::string_view line) {
  ++reader.line_number;
  std::string_view raw = TrimBlanks(line);
  if (!raw.empty() && raw.front() == ';') return;
  const bool text_section =
      reader.section == IniSection::ShortText || reader.section == IniSection::SendText;
  if (raw.empty() && !text_section) return;
  const std::string upper = UpperCase(raw);

  if (reader.section == IniSection::None) {
    reader.section = SectionOfHead(upper);
    return;  // anything else outside a section is ignored
  }
  if (upper == "[END]") {
    reader.section = IniSection::None;
    return;
  }
  ConfigContext& config = reader.config;
  switch (reader.section) {
    case IniSection::General:
      HandleGeneralLine(reader, raw, upper);
      break;
    case IniSection::DecodeArea:
      HandleDecodeAreaLine(config.areas, upper, reader.reason);
      break;
    case IniSection::ModifyArea:
      HandleModifyAreaLine(config.areas, raw, upper, reader.reason);
      break;
    case IniSection::ExtractPath:
      HandleExtractPathLine(config, reader.base_directory, raw, upper, reader.reason);
      break;
    case IniSection::NetmailFilter:
      HandleNetmailFilterLine(config.netmail, raw, upper, reader.reason);
      break;
    case IniSection::FilterSettings:
      HandleFilterSettingsLine(config, reader.base_directory, raw, upper, reader.outbound_path,
                               reader.reason);
      break;
    case IniSection::ShortText:
      HandleTextLine(config.netmail.ShortText, raw);
      break;
    case IniSection::SendText:
      HandleTextLine(config.netmail.SendText, raw);
      break;
    case IniSection::None:
      break;
  }
}

// Reads the file line by line until its end or the first error. Lines end at
// LF, CR LF or CR; a line is kept up to 255 characters, the rest is lost.
// Returns why the file could not be opened or read (kIoOk when it was).
IoStatus ReadLines(Reader& reader, File& file) {
  std::string line;
  bool in_line = false;        // bytes of an unfinished line were seen
  bool after_cr = false;       // the last byte was a CR (an LF right after it belongs to it)
  IoStatus status = kIoOk;
  char buffer[kReadBufferSize];
  while (reader.reason.empty()) {
    size_t got = 0;
    status = ReadFile(file, buffer, sizeof buffer, &got);
    if (status != kIoOk) break;
    if (got == 0) break;
    for (size_t i = 0; i < got && reader.reason.empty(); ++i) {
      char c = buffer[i];
      if (c == '\n' && after_cr) {
        after_cr = false;
        continue;
      }
      after_cr = c == '\r';
      if (c == '\r' || c == '\n') {
        HandleLine(reader, line);
        line.clear();
        in_line = false;
        continue;
      }
      in_line = true;
      if (line.size() < kMaxIniLine) line.push_back(c);
    }
  }
  if (status == kIoOk && in_line && reader.reason.empty()) HandleLine(reader, line);
  return status;
}

// The checks that need every section; each failure replaces the reason.
void FinalChecks(Reader& reader) {
  ConfigContext& config = reader.config;
  Settings& s = config.settings;
  NetmailTables& netmail = config.netmail;
  std::string& reason = reader.reason;
  if (s.DATABASEPATH.empty()) {
    reason = "path for database not defined";
    return;
  }
  if (s.EXTRACTPATH.empty()) {
    reason = "path for new files not defined";
    return;
  }
  if (s.EXTRACTBADPATH.empty()) {
    reason = "path for bad new files not defined";
    return;
  }
  if (!NetmailFilterActive(netmail)) return;
  // FILEPATH takes its default before its directory is checked.
  if (netmail.FILEPATH.empty()) netmail.FILEPATH = s.EXTRACTPATH;
  if (!EnsureDirectory(config, netmail.FILEPATH)) reason = netmail.FILEPATH + " doesn't exist";
  if (netmail.SENDMSG.Binkley || netmail.SENDPKT.Binkley) {
    if (reader.outbound_path.empty() || !DirectoryExists(reader.outbound_path)) {
      reason = "the spezified Binkley-Outbound does not exist";
    } else {
      if (!config.outbound.open(reader.outbound_path)) reason = "error calling an BinkOut function";
    }
  }
  if (netmail.akas.empty()) {
    reason = "no aka adress defined";
    return;
  }
  if (netmail.ShortText.empty()) {
    reason = "no message text defined";
    return;
  }
  if (netmail.SendText.size() < 2) reason = "no message text defined";
}

}  // namespace

std::string IniDirectory(std::string_view base_directory, std::string_view value) {
  if (value.empty()) return std::string();
  std::string path(value);
  if (path.front() != '/') path = FullPath(std::string(base_directory) + path);
  return AddBackslash(path);
}

bool EnsureDirectory(ConfigContext& config, std::string_view path) {
  if (path.empty()) return false;
  if (DirectoryExists(path)) return true;
  std::string target(path);
  if (!config.settings.AskBeforeCreate) return ProvideDirectory(target);
  switch (AskCreateDirectory(config.out, config.screen, path)) {
    case 'A':
      config.settings.AskBeforeCreate = false;
      return ProvideDirectory(target);
    case 'Y':
    case 'J':
      return ProvideDirectory(target);
    default:
      return false;
  }
}

namespace {

// "unable to read INI file", then each path tried with the system's reason.
void ReportUnreadable(ConfigContext& config, const std::vector<IniAttempt>& tried) {
  config.out.ErrorLine("unable to read INI file");
  for (const IniAttempt& attempt : tried) {
    config.out.ErrorPathLine("  ", attempt.path, ": " + std::string(IoStatusText(attempt.status)));
  }
  config.error.SetIfClear(kErrStop);
}

// Reads the INI at an opened file; reports its error, naming the file.
void ReadOpenedIni(ConfigContext& config, File& file, std::string_view ini_path) {
  Reader reader{config, ExtractDirectory(FullPath(ini_path)), IniSection::None, 0, {}, {}};
  const IoStatus status = ReadLines(reader, file);
  if (status != kIoOk) {
    reader.reason = "unable to read INI file";
  } else if (reader.reason.empty()) {
    FinalChecks(reader);
  }
  if (!reader.reason.empty()) {
    if (reader.line_number > 0) {
      config.out.ErrorLine("error in line " + std::to_string(reader.line_number) +
                            " of INI file !");
      // Reasons quote INI lines and paths: file-system text.
      config.out.ErrorPathLine("reason: ", reader.reason, "");
    } else {
      config.out.ErrorPathLine("", reader.reason, "");
    }
    if (status != kIoOk) {
      config.out.ErrorPathLine("  ", ini_path, ": " + std::string(IoStatusText(status)));
    } else {
      config.out.ErrorPathLine("INI file: ", ini_path, "");
    }
    config.error.SetIfClear(kErrStop);  // an interrupt in a question stays an abort
  }
  if (NetmailFilterActive(config.netmail)) config.outbound.reserve_work_buffer();
}

// Opens one candidate; false (with the reason in `tried`) when it cannot.
bool OpenIni(File& file, const std::string& path, std::vector<IniAttempt>& tried) {
  const IoStatus status = OpenFile(file, path, OpenRead);
  if (status == kIoOk) return true;
  tried.push_back({path, status});
  return false;
}

}  // namespace

std::vector<std::string> IniCandidates(std::string_view environment_value,
                                       std::string_view program_directory) {
  if (!environment_value.empty()) return {std::string(environment_value)};
  std::vector<std::string> candidates;
  if (!program_directory.empty()) {
    candidates.push_back(AddBackslash(std::string(program_directory)) + kIniFileName);
  }
  candidates.emplace_back(kSystemIniPath);
  return candidates;
}

void ReadConfigurationFile(ConfigContext& config, std::string_view ini_path) {
  std::vector<IniAttempt> tried;
  File file;
  if (!OpenIni(file, std::string(ini_path), tried)) {
    ReportUnreadable(config, tried);
    return;
  }
  ReadOpenedIni(config, file, ini_path);
  CloseFile(file);
}

void ReadConfigurationFrom(ConfigContext& config, const std::vector<std::string>& candidates) {
  std::vector<IniAttempt> tried;
  for (const std::string& path : candidates) {
    File file;
    if (OpenIni(file, path, tried)) {
      ReadOpenedIni(config, file, path);
      CloseFile(file);
      return;
    }
    // Only a file that is not there passes on to the next place; one that
    // is there but cannot be read is reported, never silently replaced.
    const IoStatus status = tried.back().status;
    if (status != kIoFileNotFound && status != kIoPathNotFound) break;
  }
  ReportUnreadable(config, tried);
}

void ReadConfiguration(ConfigContext& config) {
  // Without the program's own directory only the variable and the system
  // file remain; the INI in the current directory would be a stranger's.
  const char* variable = std::getenv(kIniVariable);
  ReadConfigurationFrom(config, IniCandidates(variable ? variable : "", ProgramDirectory()));
}

}  // namespace qs
