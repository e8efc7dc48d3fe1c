// Reading an old QORVSIFT.INI and writing the new one from the template.
//
// The old file is read leniently: every line that the reader can use is
// taken, older key names and forms are mapped to today's, and every other
// line is listed with its reason instead of stopping the reading. What is
// taken is only what the program itself will accept again, so the new file
// passes "qorvsift -T" whenever its directories exist.
#include "installer/config_migration.h"

#include <cerrno>
#include <span>

#include "config/config_reader.h"
#include "config/ini_sections.h"

#include "installer/installer_files.h"
#include "system/code_page.h"
#include "system/file_services.h"

namespace qs {

namespace {

// Turns the text of an old INI file into MigratedSettings and merges these into a template to
// produce the new file. ReadOldConfiguration feeds each line to ReadOldLine, which tracks the open
// section and picks the parser for it; rejected lines go to the dropped list.
// BuildConfigurationText walks the template in the same way with WriteTemplateLine, replacing
// values in place and adding what is left before "[END]". The writer empties the lists in the
// settings as it writes them, so one set of settings serves for one build. WriteConfigurationFile
// fills in default directories, builds the text, keeps a copy of the existing INI and then
// replaces it.
constexpr size_t kMaxLine = 255;
constexpr size_t kMaxValue = 127;  // longest key or value the program reads
constexpr size_t kMaxPattern = 80;

// One keyword and the bits it stands for. The names are in upper case because they are compared
// with upper-cased input; the same tables also turn bits back into text.
struct ListItem {
  std::string_view name;
  uint16_t bits;
};

constexpr ListItem kLogLevelItems[] = {
    {"EXTRACT", kLogExtract},       {"FILEDESC", kLogFiledesc},
    {"ERRORS", kLogErrors},         {"DELETE", kLogDelete},
    {"RENAME", kLogRename},         {"SKIP", kLogSkip},
    {"OVERWRITE", kLogOverwrite},   {"STATISTICDATA", kLogStatisticData},
    {"STATISTICEVER", kLogStatisticEver},
};

// Strips spaces but not tabs. The result is a view into the argument and lives no longer than its
// text.
std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// Splits a text into lines at LF, CR LF or CR; a last line without a line
// end counts.
template <typename Fn>
void ForEachLine(std::string_view text, Fn&& fn) {
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    // Empty lines are passed on too: "a", CR LF, CR LF, "b" gives "a", "" and "b". The line
    // numbers and the text sections depend on this.
    fn(text.substr(start, i - start));
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) fn(text.substr(start));
}

// The bytes are taken as unsigned, so characters from 0x80 up are not mistaken for values below
// 0x20. A tab is allowed.
bool HasControlBytes(std::string_view s) {
  for (unsigned char c : s)
    if ((c < 0x20 && c != '\t') || c == 0x7F) return true;
  return false;
}

std::string WithSlash(std::string_view raw) {
  if (raw.empty()) return std::string();  // an empty directory stays empty
  return AddBackslash(raw);
}

// ---------------------------------------------------------------------------
// Reading the old file

struct OldReader {
  MigratedSettings& s;
  std::vector<DroppedLine>& dropped;
  IniSection section = IniSection::None;
  int line_number = 0;
  std::string_view line;  // the trimmed line being read
};

// Takes the number and text from the reader, so ReadOldLine must have set both before a parser
// runs. The line is copied, and the dropped list does not depend on the file's text. Callers use
// "return Drop(...)" to leave in one step.
void Drop(OldReader& r, std::string reason) {
  r.dropped.push_back(DroppedLine{r.line_number, std::string(r.line.substr(0, kMaxLine)),
                                  std::move(reason)});
}

// Takes everything between the first and the last quote, including quotes inside, and cuts it to
// max characters. A single quote character is refused by the size test. On false the target keeps
// its value.
bool QuotedText(std::string_view raw, size_t max, std::string& target) {
  if (raw.size() < 2 || raw.front() != '"' || raw.back() != '"') return false;
  target = std::string(raw.substr(1, raw.size() - 2).substr(0, max));
  return true;
}

// A keyword list (FILEDESC, LOGLEVEL): items separated by ","; blanks around
// items removed; an unknown item ends the list. False when one was unknown.
template <size_t N>
bool ReadList(std::string_view value, const ListItem (&items)[N], uint16_t all_bits,
              uint16_t& bits) {
  // The bits are reset even if the list then fails. "EXTRACT, ERRORS,FOO,SKIP" returns false with
  // the bits of EXTRACT and ERRORS set; SKIP is not reached.
  bits = 0;
  while (!value.empty()) {
    size_t comma = value.find(',');
    std::string_view item = TrimBlanks(value.substr(0, comma));
    // A comma at the very end leaves an empty rest and ends the loop normally. An empty item
    // between two commas matches no name and fails.
    value = comma == std::string_view::npos ? std::string_view() : value.substr(comma + 1);
    // ALL is a keyword only where the caller passes bits for it. FILEDESC passes 0, so there ALL
    // counts as unknown.
    if (item == "ALL" && all_bits != 0) {
      bits |= all_bits;
      continue;
    }
    bool known = false;
    for (const ListItem& candidate : items) {
      if (item == candidate.name) {
        bits |= candidate.bits;
        known = true;
      }
    }
    if (!known) return false;
  }
  return true;
}

// A whole number as the program reads it back: digits only, in range.
bool PlainNumber(std::string_view value, int32_t max, int32_t& number) {
  // Nine digits are at most 999999999, which fits an int32_t. Signs and inner blanks fail the
  // digit test.
  if (value.empty() || value.size() > 9) return false;
  for (char c : value)
    if (c < '0' || c > '9') return false;
  number = ParseNumber(value);
  return number <= max;
}

// An [EXTRACTPATH] line (or the rest of an old EXTRACTPATHAREA line). The
// path keeps its letter case; pattern and extension are upper-cased.
void ReadExtractPath(OldReader& r, std::string_view raw, std::string_view upper) {
  MigratedExtractPath entry;
  size_t comma = raw.find(',');
  std::string_view path = TrimBlanks(raw.substr(0, comma));
  if (path.empty()) return Drop(r, "no directory");
  if (comma == std::string_view::npos) return Drop(r, "no area or duplicate handling");
  entry.Path = WithSlash(path);
  raw.remove_prefix(comma + 1);
  // Both views hold the same line, so they are cut by the same amount. Comma positions found in
  // one are used in the other, which needs them to be equally long.
  upper.remove_prefix(comma + 1);
  size_t next = upper.find(',');
  // "/files/,FIDO*" has no second comma. Its duplicate handling is the general value as it stands
  // at this line, so a DUPEHANDLING line further down does not change the entry.
  if (next == std::string_view::npos) {  // older form: path "," area
    entry.HasDupeHandling = true;
    entry.DupeHandling = r.s.general.DUPEHANDLING;
    entry.HasPattern = true;
    entry.Pattern = std::string(upper.substr(0, kMaxPattern));
    r.s.extract_paths.push_back(std::move(entry));
    return;
  }
  std::string_view dupe = upper.substr(0, next);
  upper.remove_prefix(next + 1);
  // An empty field leaves HasDupeHandling false, and the new file gets an empty field again.
  // Otherwise the entry starts from the general value before the word is looked up.
  if (!dupe.empty()) {
    entry.HasDupeHandling = true;
    entry.DupeHandling = r.s.general.DUPEHANDLING;
    DupeHandlingCode(dupe, entry.DupeHandling);
  }
  // A comma straight after the duplicate handling means that no area is given, so HasPattern stays
  // false.
  if (!upper.empty() && upper.front() == ',') {
    upper.remove_prefix(1);
  } else {
    next = upper.find(',');
    // The comma behind the area is required even without an extension. In '/files/,,FIDO*,"ZIP"'
    // the duplicate handling is empty, the pattern is FIDO* and the extension is ZIP.
    if (next == std::string_view::npos) return Drop(r, "no comma after the area");
    entry.HasPattern = true;
    entry.Pattern = std::string(upper.substr(0, std::min(next, kMaxPattern)));
    upper.remove_prefix(next + 1);
  }
  if (!upper.empty()) {
    if (upper.front() != '"') return Drop(r, "extension not in double quotes");
    // Up to three characters behind the opening quote are taken, then cut at a closing quote among
    // them: '"GZ"' first gives 'GZ"' and then "GZ".
    std::string_view ext = upper.substr(1, 3);
    entry.HasExtension = true;
    entry.Extension = std::string(ext.substr(0, ext.find('"')));
  }
  r.s.extract_paths.push_back(std::move(entry));
}

void ReadGeneralLine(OldReader& r, std::string_view raw_line, std::string_view upper_line) {
  Settings& g = r.s.general;
  size_t eq = upper_line.find('=');
  if (eq == std::string_view::npos) return Drop(r, "not a setting");
  // The key is not trimmed, so a blank in front of "=" makes it an unknown setting. The position
  // found in the upper-cased line is also used for the raw one.
  std::string_view key = upper_line.substr(0, eq);
  std::string_view value = TrimBlanks(upper_line.substr(eq + 1));
  std::string_view raw = TrimBlanks(raw_line.substr(eq + 1));
  // This key is handled ahead of the 127-character limit below, so its value is bounded by the
  // line limit in ReadOldLine alone.
  if (key == "EXTRACTPATHAREA") {
    // Older form: path "," area "," kind; kind I (exact), B (begins with)
    // or C (contains).
    std::string raw_rest(raw), upper_rest(value);
    auto ends = [&](std::string_view tail) {
      return upper_rest.size() >= 2 && upper_rest.compare(upper_rest.size() - 2, 2, tail) == 0;
    };
    // Both copies are changed alike here and in the branches below, because ReadExtractPath needs
    // them in step.
    auto cut = [&](size_t n) {
      raw_rest.resize(raw_rest.size() - n);
      upper_rest.resize(upper_rest.size() - n);
    };
    if (ends(",I")) {
      cut(2);
    } else if (ends(",B")) {
      // "/files/,FIDO,B" becomes "/files/,FIDO*", which ReadExtractPath then takes as its form
      // with a path and an area.
      cut(2);
      raw_rest += '*';
      upper_rest += '*';
    } else if (ends(",C")) {
      cut(2);
      // The first comma ends the path, so the star goes in front of the area: "/files/,FIDO,C"
      // becomes "/files/,*FIDO*".
      size_t comma = upper_rest.find(',');
      if (comma != std::string::npos) {
        raw_rest.insert(comma + 1, "*");
        upper_rest.insert(comma + 1, "*");
      }
      raw_rest += '*';
      upper_rest += '*';
    }
    return ReadExtractPath(r, raw_rest, upper_rest);
  }
  if (raw.size() > kMaxValue) return Drop(r, "value longer than 127 characters");

  if (key == "DATABASEPATH") {
    // Directories come from the raw line to keep their letter case. Keywords and numbers are taken
    // from the upper-cased value.
    g.DATABASEPATH = WithSlash(raw);
  } else if (key == "EXTRACTPATH") {
    g.EXTRACTPATH = WithSlash(raw);
  } else if (key == "EXTRACTBADPATH") {
    g.EXTRACTBADPATH = WithSlash(raw);
  } else if (key == "LOGPATH") {
    g.LOGPATH = WithSlash(raw);
  } else if (key == "LOGSUMPATH") {
    g.LOGSUMPATH = WithSlash(raw);
  } else if (key == "DELDAYS") {
    int32_t number = 0;
    // The range is checked on the wide number, before the cast to int16_t could change it.
    if (!PlainNumber(value, 32767, number)) return Drop(r, "not a number of days");
    g.DELDAYS = static_cast<int16_t>(number);
  } else if (key == "CRITICALSUBJLEN") {
    int32_t number = ParseNumber(value);
    if (number < 0 || number > 255) return Drop(r, "not a number from 0 to 255");
    g.CRITICALSUBJLEN = static_cast<uint8_t>(number);
  } else if (key == "LOGMAILAREA") {
    // Text without quotes gets a slash in front, so ABC becomes "/ABC". Quoted text is taken as it
    // is.
    if (!QuotedText(raw, 80, g.LOGMAILAREA)) g.LOGMAILAREA = ("/" + std::string(raw)).substr(0, 80);
  } else if (key == "FILEDESCSTYLE") {
    if (!QuotedText(raw, 255, g.FILEDESCSTYLE)) return Drop(r, "text not in double quotes");
  } else if (key == "TEXTMARK") {
    if (!QuotedText(raw, 60, g.TEXTMARK)) return Drop(r, "text not in double quotes");
  } else if (key == "SPLITTEXT") {
    if (!QuotedText(raw, 60, g.SPLITTEXT)) return Drop(r, "text not in double quotes");
  } else if (key == "AUTOFILEEXTENSION" || key == "FORCEFILEJOINING" ||
             key == "ZIPMAGIC95COMPATIBILITY") {
    // The reference picks the setting, so one check serves the three keys. A refused value leaves
    // the flag as it was.
    bool& flag = key == "AUTOFILEEXTENSION" ? g.AUTOFILEEXTENSION
                 : key == "FORCEFILEJOINING" ? g.FORCEFILEJOINING
                                             : g.ZIPMAGIC95COMPATIBILITY;
    if (value != "YES" && value != "NO") return Drop(r, "neither YES nor NO");
    flag = value == "YES";
  } else if (key == "USELONGNAMES" || key == "ALLOWLONGNAMES") {
    if (value == "YES") {
      g.USELONGNAMES = kLongNamesYes;
    } else if (value == "NO") {
      // FORCE counts under USELONGNAMES alone; with ALLOWLONGNAMES the line is dropped.
      g.USELONGNAMES = kLongNamesNo;
    } else if (value == "FORCE" && key == "USELONGNAMES") {
      g.USELONGNAMES = kLongNamesForce;
    } else {
      return Drop(r, "unknown value");
    }
  } else if (key == "USEBASE64HEADER") {
    if (value == "YES") {
      g.USEBASE64HEADER = kBase64HeaderYes;
    } else if (value == "NO") {
      g.USEBASE64HEADER = kBase64HeaderNo;
    } else if (value == "AUTO") {
      g.USEBASE64HEADER = kBase64HeaderAuto;
    } else {
      return Drop(r, "unknown value");
    }
  } else if (key == "MEMSIZE") {
    int32_t number = value == "AUTO" ? kMemSizeAuto : ParseNumber(value);
    // The upper limit 0x8000 is 32768, which fits the uint16_t the number is cast to. The value
    // for AUTO passes through the same test.
    if (number < 0 || number > 0x8000) return Drop(r, "memory size out of range");
    g.MEMSIZE = static_cast<uint16_t>(number);
  } else if (key == "DUPEHANDLING") {
    if (!DupeHandlingCode(value, g.DUPEHANDLING)) return Drop(r, "unknown duplicate handling");
  } else if (key == "FILEDESC") {
    static constexpr ListItem kItems[] = {{"BBS", kFileDescBbs}, {"4DOS", kFileDesc4Dos}};
    uint16_t bits = 0;
    bool complete = ReadList(value, kItems, 0, bits);
    // The bits are stored before the result is checked, which is what keeps the items in front of
    // an unknown one.
    g.FILEDESC = static_cast<uint8_t>(bits);
    if (!complete) return Drop(r, "unknown item (the items before it are kept)");
  } else if (key == "LOGLEVEL") {
    bool complete = ReadList(value, kLogLevelItems, kLogAll, g.LOGLEVEL);
    if (!complete) return Drop(r, "unknown item (the items before it are kept)");
  } else if (key == "LOGXPAREA") {
    // Sets the same field as LOGMAILAREA, so the later of the two lines wins. An empty value
    // leaves the field alone.
    if (!value.empty()) g.LOGMAILAREA = ("/" + std::string(raw)).substr(0, 80);
  } else {
    Drop(r, "unknown setting");
  }
}

// SENDMSG / SENDPKT: format "," directory "," BINKLEY "," number, or
// ATTACH "," number "," number.
bool ReadRoute(std::string_view raw, std::string_view upper, SendRoute& route) {
  // The route is built in a local and assigned at the very end. A line that fails halfway
  // therefore leaves the caller's route unchanged.
  SendRoute result;
  if (upper.substr(0, 3) == "MSG") {
    result.Format = kRouteFormatMsg;
  } else if (upper.substr(0, 3) == "PKT") {
    result.Format = kRouteFormatPkt;
  } else {
    return false;
  }
  // The comma must follow the three letters directly; the four characters are then removed from
  // both views.
  if (upper.size() < 4 || upper[3] != ',') return false;
  raw.remove_prefix(4);
  upper.remove_prefix(4);
  size_t comma = upper.find(',');
  if (comma == std::string_view::npos) return false;
  result.Directory = WithSlash(raw.substr(0, comma));
  upper.remove_prefix(comma + 1);
  if (upper.substr(0, 8) == "BINKLEY,") {
    result.Binkley = true;
    upper.remove_prefix(8);
  } else if (upper.substr(0, 7) == "ATTACH,") {
    upper.remove_prefix(7);
  } else {
    return false;
  }
  comma = upper.find(',');
  // Without a comma the whole rest is the first number. "PKT,/out/,ATTACH,17,2" gives the notice
  // attribute 17 and the attach attribute 2, while "MSG,/out/,BINKLEY,5" needs just the one
  // number.
  result.NoticeAttribute = static_cast<uint16_t>(ParseNumber(upper.substr(0, comma)));
  if (comma != std::string_view::npos) {
    result.AttachAttribute = static_cast<uint16_t>(ParseNumber(upper.substr(comma + 1)));
  } else if (!result.Binkley) {
    return false;  // a file attach needs both attribute words
  }
  route = result;
  return true;
}

void ReadFilterSettingsLine(OldReader& r, std::string_view raw_line, std::string_view upper_line) {
  NetmailTables& n = r.s.netmail;
  size_t eq = upper_line.find('=');
  std::string_view key = upper_line.substr(0, eq);
  // A line without "=" gets an empty value and is then judged by its key. Values are not trimmed
  // here; the branches that need it do so themselves.
  std::string_view raw = eq == std::string_view::npos ? std::string_view() : raw_line.substr(eq + 1);
  std::string_view upper = eq == std::string_view::npos ? std::string_view() : upper_line.substr(eq + 1);
  if (raw.size() > kMaxValue) return Drop(r, "value longer than 127 characters");
  if (key == "DOMAIN") {
    size_t first = raw.find(',');
    // At least two commas must be present. The value is stored as it was typed and later written
    // behind "DOMAIN=" without being taken apart.
    if (first == std::string_view::npos || raw.find(',', first + 1) == std::string_view::npos)
      return Drop(r, "zone, domain and directory expected");
    r.s.domains.emplace_back(raw);
  } else if (key == "AKA") {
    FidoAddress address;
    if (!ParseAddress(raw, address)) return Drop(r, "not a Fido address");
    // A wildcard in zone, net or node is fine in a filter pattern, but an AKA has to name one
    // system.
    if (address.Zone == kAddressWildcard || address.Net == kAddressWildcard ||
        address.Node == kAddressWildcard)
      return Drop(r, "an own address takes no wildcard");
    n.akas.push_back(address);
  } else if (key == "OUTBOUNDPATH") {
    r.s.OUTBOUNDPATH = WithSlash(TrimBlanks(raw));
  } else if (key == "FILEPATH") {
    n.FILEPATH = WithSlash(TrimBlanks(raw));
  } else if (key == "MINSIZE") {
    n.MINSIZE = ParseNumber(raw);
  } else if (key == "HOLDDAYS") {
    n.HOLDDAYS = static_cast<int16_t>(ParseNumber(raw));
  } else if (key == "ATTACHMESSAGE") {
    n.ATTACHMESSAGE = TrimBlanks(upper) == "YES";
  } else if (key == "ATTACHPATH") {
    n.ATTACHPATH = TrimBlanks(upper) == "YES";
  } else if (key == "SENDMSG" || key == "SENDPKT") {
    if (!ReadRoute(raw, upper, key == "SENDMSG" ? n.SENDMSG : n.SENDPKT))
      return Drop(r, "not a send route");
  } else {
    Drop(r, "unknown setting");
  }
}

void ReadOldLine(OldReader& r, std::string_view line) {
  // Counted before any return, so comments and empty lines count and the number matches the line
  // in the file.
  ++r.line_number;
  std::string_view raw = TrimBlanks(line);
  // Must be set before the first Drop, which copies the line from here.
  r.line = raw;
  if (!raw.empty() && raw.front() == ';') return;
  // Empty lines are part of the message text in these two sections and mean nothing in the others.
  // Lines starting with ";" are left out in both cases.
  const bool text_section = r.section == IniSection::ShortText || r.section == IniSection::SendText;
  if (raw.empty() && !text_section) return;
  if (raw.size() > kMaxLine) return Drop(r, "line longer than 255 characters");
  if (HasControlBytes(raw)) return Drop(r, "control characters in the line");
  const std::string upper = UpperCase(raw);
  // Outside a section a line is only tested for being a section head. Lines that are none are
  // passed over without an entry in the dropped list.
  if (r.section == IniSection::None) {
    r.section = SectionOfHead(upper);
    return;
  }
  // Nothing but this line closes a section. A section head that comes before it is handled as an
  // ordinary line of the open section.
  if (upper == "[END]") {
    r.section = IniSection::None;
    return;
  }
  // The Handle functions report through this text. The parsers of this file call Drop themselves
  // and leave it empty, so a line is not listed twice.
  std::string reason;
  switch (r.section) {
    case IniSection::General:
      ReadGeneralLine(r, raw, upper);
      break;
    case IniSection::DecodeArea:
      HandleDecodeAreaLine(r.s.areas, upper, reason);
      break;
    case IniSection::ModifyArea:
      HandleModifyAreaLine(r.s.areas, raw, upper, reason);
      break;
    case IniSection::ExtractPath:
      ReadExtractPath(r, raw, upper);
      break;
    case IniSection::NetmailFilter:
      HandleNetmailFilterLine(r.s.netmail, raw, upper, reason);
      break;
    case IniSection::FilterSettings:
      ReadFilterSettingsLine(r, raw, upper);
      break;
    case IniSection::ShortText:
      HandleTextLine(r.s.netmail.ShortText, raw);
      break;
    case IniSection::SendText:
      HandleTextLine(r.s.netmail.SendText, raw);
      break;
    case IniSection::None:
      break;
  }
  if (!reason.empty()) Drop(r, reason);
}

// ---------------------------------------------------------------------------
// Writing the new file

std::string YesNo(bool flag) { return flag ? "YES" : "NO"; }

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// The names follow the order of the table, as in "EXTRACT,SKIP". No bits give an empty text, which
// ReadList reads back as no bits.
std::string LogLevelText(uint16_t bits) {
  if (bits == kLogAll) return "ALL";
  std::string text;
  for (const ListItem& item : kLogLevelItems) {
    if ((bits & item.bits) == 0) continue;
    if (!text.empty()) text += ',';
    text += item.name;
  }
  return text;
}

// Writes the form that ReadRoute accepts, for example "PKT,/out/,ATTACH,17,2". A BINKLEY route
// gets its notice attribute alone.
std::string RouteText(const SendRoute& route) {
  std::string text = route.Format == kRouteFormatMsg ? "MSG," : "PKT,";
  text += route.Directory + ",";
  if (route.Binkley) return text + "BINKLEY," + std::to_string(route.NoticeAttribute);
  return text + "ATTACH," + std::to_string(route.NoticeAttribute) + "," +
         std::to_string(route.AttachAttribute);
}

// The value a key of [GENERAL] or [FILTERSETTINGS] gets; false when the
// template's line stays as it is (unknown key, or the condition fails).
bool KeyValue(std::string_view key, const MigratedSettings& s, std::string& value) {
  const Settings& g = s.general;
  const NetmailTables& n = s.netmail;
  // Stores the value and returns true, so a condition can stand in front of it with "&&". When the
  // condition fails, value is not touched and the function returns false.
  auto text = [&value](std::string v) {
    value = std::move(v);
    return true;
  };
  if (key == "DATABASEPATH") return text(g.DATABASEPATH);
  if (key == "EXTRACTPATH") return text(g.EXTRACTPATH);
  if (key == "EXTRACTBADPATH") return text(g.EXTRACTBADPATH);
  if (key == "LOGPATH") return !g.LOGPATH.empty() && text(g.LOGPATH);
  if (key == "LOGSUMPATH") return !g.LOGSUMPATH.empty() && text(g.LOGSUMPATH);
  if (key == "DELDAYS") return text(std::to_string(g.DELDAYS));
  // 255 is not written: the template's line stays, and WriteMissingKeys adds none.
  if (key == "CRITICALSUBJLEN") return g.CRITICALSUBJLEN != 255 && text(std::to_string(g.CRITICALSUBJLEN));
  if (key == "LOGMAILAREA") return !g.LOGMAILAREA.empty() && text(Quoted(g.LOGMAILAREA));
  if (key == "FILEDESCSTYLE") return !g.FILEDESCSTYLE.empty() && text(Quoted(g.FILEDESCSTYLE));
  if (key == "TEXTMARK") return !g.TEXTMARK.empty() && text(Quoted(g.TEXTMARK));
  if (key == "SPLITTEXT") return !g.SPLITTEXT.empty() && text(Quoted(g.SPLITTEXT));
  if (key == "AUTOFILEEXTENSION") return text(YesNo(g.AUTOFILEEXTENSION));
  if (key == "FORCEFILEJOINING") return text(YesNo(g.FORCEFILEJOINING));
  if (key == "ZIPMAGIC95COMPATIBILITY") return text(YesNo(g.ZIPMAGIC95COMPATIBILITY));
  if (key == "USELONGNAMES")
    return text(g.USELONGNAMES == kLongNamesNo ? "NO" : g.USELONGNAMES == kLongNamesForce ? "FORCE" : "YES");
  if (key == "USEBASE64HEADER")
    return text(g.USEBASE64HEADER == kBase64HeaderNo    ? "NO"
                : g.USEBASE64HEADER == kBase64HeaderYes ? "YES"
                                                        : "AUTO");
  if (key == "MEMSIZE") return text(g.MEMSIZE == kMemSizeAuto ? "AUTO" : std::to_string(g.MEMSIZE));
  // A code beyond the table would read past its end, so it is written with the name for
  // kDupeCompare.
  if (key == "DUPEHANDLING")
    return text(std::string(kDupeHandlingNames[g.DUPEHANDLING < std::size(kDupeHandlingNames) ? g.DUPEHANDLING : kDupeCompare]));
  if (key == "FILEDESC") {
    // Without either bit the template's line stays. With both the text is "BBS, 4DOS"; ReadList
    // removes the blank when it is read back.
    if ((g.FILEDESC & (kFileDescBbs | kFileDesc4Dos)) == 0) return false;
    std::string items = (g.FILEDESC & kFileDescBbs) ? "BBS" : "";
    if (g.FILEDESC & kFileDesc4Dos) items += items.empty() ? "4DOS" : ", 4DOS";
    return text(items);
  }
  if (key == "LOGLEVEL") return text(LogLevelText(g.LOGLEVEL));
  if (key == "FILEPATH") return text(n.FILEPATH);
  if (key == "OUTBOUNDPATH") return text(s.OUTBOUNDPATH);
  if (key == "MINSIZE") return text(std::to_string(n.MINSIZE));
  if (key == "HOLDDAYS") return text(std::to_string(n.HOLDDAYS));
  if (key == "ATTACHMESSAGE") return text(YesNo(n.ATTACHMESSAGE));
  if (key == "ATTACHPATH") return text(YesNo(n.ATTACHPATH));
  if (key == "SENDMSG") return text(RouteText(n.SENDMSG));
  if (key == "SENDPKT") return text(RouteText(n.SENDPKT));
  return false;
}

// A key must stand here and in KeyValue to be written. The order is the one in which
// WriteMissingKeys adds keys that the template lacks.
constexpr std::string_view kGeneralKeys[] = {
    "DATABASEPATH",  "EXTRACTPATH",       "EXTRACTBADPATH",   "LOGPATH",
    "LOGSUMPATH",    "DELDAYS",           "CRITICALSUBJLEN",  "LOGMAILAREA",
    "FILEDESCSTYLE", "TEXTMARK",          "SPLITTEXT",        "AUTOFILEEXTENSION",
    "FORCEFILEJOINING", "ZIPMAGIC95COMPATIBILITY", "USELONGNAMES", "USEBASE64HEADER",
    "MEMSIZE",       "DUPEHANDLING",      "FILEDESC",         "LOGLEVEL",
};
// DOMAIN and AKA are not listed because they may occur several times; WriteDomainsAndAkas writes
// them.
constexpr std::string_view kFilterKeys[] = {"FILEPATH", "OUTBOUNDPATH", "MINSIZE", "HOLDDAYS",
                                            "ATTACHMESSAGE", "ATTACHPATH", "SENDMSG", "SENDPKT"};

struct Writer {
  MigratedSettings& s;
  std::string out;
  IniSection section = IniSection::None;
  std::vector<std::string> keys_written;  // keys of the open section that got their value
  bool text_replaced = false;             // the open text section's lines were written
  bool skipping_text = false;             // template text lines being left out

  void Line(std::string_view line) {
    out.append(line);
    out.append("\r\n");
  }
  bool Written(std::string_view key) const {
    for (const std::string& k : keys_written)
      if (k == key) return true;
    return false;
  }
};

void WriteDomainsAndAkas(Writer& w, bool domains, bool akas) {
  if (domains) {
    for (const std::string& domain : w.s.domains) w.Line("DOMAIN=" + domain);
    // Emptying the list makes later calls write nothing. The values thus appear once, either at
    // the first matching template line or before "[END]".
    w.s.domains.clear();
  }
  if (akas) {
    for (const FidoAddress& aka : w.s.netmail.akas) w.Line("AKA=" + MigratedAddressText(aka));
    w.s.netmail.akas.clear();
  }
}

// A template line of [GENERAL] or [FILTERSETTINGS].
void SubstituteKey(Writer& w, std::string_view line) {
  std::string upper = UpperCase(line);
  std::string_view setting = upper;
  // A setting that is commented out in the template also marks the place for its value: ";
  // DELDAYS=30" becomes "DELDAYS=14" when the old file had 14.
  if (!setting.empty() && setting.front() == ';') setting = TrimBlanks(setting.substr(1));
  size_t eq = setting.find('=');
  if (eq == std::string_view::npos) return w.Line(line);
  std::string key(setting.substr(0, eq));
  if (w.section == IniSection::FilterSettings && (key == "DOMAIN" || key == "AKA")) {
    // The collected lines go in front of the template's line, which stays.
    WriteDomainsAndAkas(w, key == "DOMAIN", key == "AKA");
    return w.Line(line);
  }
  const auto& keys = w.section == IniSection::General ? std::span<const std::string_view>(kGeneralKeys)
                                                   : std::span<const std::string_view>(kFilterKeys);
  bool known = false;
  for (std::string_view k : keys) known = known || k == key;
  std::string value;
  // The template's line is copied when the key is unknown, already has its value or gets none. A
  // second line for the same key therefore stays as it is.
  if (!known || w.Written(key) || !KeyValue(key, w.s, value)) return w.Line(line);
  w.keys_written.push_back(key);
  w.Line(key + "=" + value);
}

// Before the "[END]" of [GENERAL] or [FILTERSETTINGS]: what the template had
// no line for.
void WriteMissingKeys(Writer& w) {
  const auto& keys = w.section == IniSection::General ? std::span<const std::string_view>(kGeneralKeys)
                                                   : std::span<const std::string_view>(kFilterKeys);
  for (std::string_view key : keys) {
    std::string value;
    // KeyValue decides here too, so a setting without a value adds no line.
    if (!w.Written(key) && KeyValue(key, w.s, value)) w.Line(std::string(key) + "=" + value);
  }
  if (w.section == IniSection::FilterSettings) WriteDomainsAndAkas(w, true, true);
}

// Joins the names with "+", for example "TEXT+MSG". No kinds give an empty text.
std::string KindsText(uint8_t kinds) {
  static constexpr ListItem kKinds[] = {
      {"TEXT", KindText}, {"PKT", KindFidoPacket}, {"MSG", KindFidoMessage}, {"ZCONNECT", KindZConnect}};
  std::string text;
  for (const ListItem& kind : kKinds) {
    if ((kinds & kind.bits) == 0) continue;
    if (!text.empty()) text += '+';
    text += kind.name;
  }
  return text;
}

void WriteListEntries(Writer& w) {
  // The index is the action code, so the order of the names matters. The mask with 3 keeps it
  // within the four entries.
  static constexpr std::string_view kActions[] = {"NO", "SHORTEN", "DELETE", "MAYDELETE"};
  switch (w.section) {
    case IniSection::DecodeArea:
      for (const DecodeAreaEntry& e : w.s.areas.DecodeAreaTable)
        w.Line((e.Include ? "+" : "-") + e.Pattern);
      w.s.areas.DecodeAreaTable.clear();
      break;
    case IniSection::ModifyArea:
      for (const ModifyAreaEntry& e : w.s.areas.ModifyAreaTable)
        w.Line(e.Pattern + "," + std::string(kActions[e.Action & 3]) + "," + KindsText(e.Kinds));
      w.s.areas.ModifyAreaTable.clear();
      break;
    case IniSection::ExtractPath:
      for (const MigratedExtractPath& e : w.s.extract_paths) {
        std::string line = e.Path + ",";
        if (e.HasDupeHandling && e.DupeHandling < std::size(kDupeHandlingNames))
          line += kDupeHandlingNames[e.DupeHandling];
        // The commas are written even around empty fields because ReadExtractPath expects them. An
        // entry with a path alone becomes "/files/,,,".
        line += "," + (e.HasPattern ? e.Pattern : std::string()) + ",";
        if (e.HasExtension) line += Quoted(e.Extension);
        w.Line(line);
      }
      w.s.extract_paths.clear();
      break;
    case IniSection::NetmailFilter:
      for (const NetmailFilterEntry& e : w.s.netmail.filter) {
        std::string line = e.Include ? "+" : "-";
        // The name is optional. With one the line reads "+NAME@2:240/5", without one "+2:240/5".
        if (!e.Name.empty()) line += e.Name + "@";
        w.Line(line + MigratedAddressText(e.Address));
      }
      w.s.netmail.filter.clear();
      break;
    default:
      break;
  }
}

void WriteTemplateLine(Writer& w, std::string_view line) {
  const std::string upper = UpperCase(TrimBlanks(line));
  if (w.section == IniSection::None) {
    w.section = SectionOfHead(upper);
    // These three belong to one section, so they start afresh at the next head. Lines between
    // sections pass here as well and are copied.
    w.keys_written.clear();
    w.text_replaced = false;
    w.skipping_text = false;
    return w.Line(line);
  }
  const bool end = upper == "[END]";
  const bool text_section = w.section == IniSection::ShortText || w.section == IniSection::SendText;
  if (text_section) {
    std::vector<std::string>& list =
        w.section == IniSection::ShortText ? w.s.netmail.ShortText : w.s.netmail.SendText;
    const bool comment = !upper.empty() && upper.front() == ';';
    // The old text goes in at the first template line that is neither empty nor a comment, or at
    // "[END]" if there is none. From "; note", "Hello", "Bye" and the old text "A", "B" come ";
    // note", "A", "B". With an empty list the template's text stays.
    if (!w.text_replaced && !list.empty() && !comment && (!upper.empty() || end)) {
      for (const std::string& text : list) w.Line(text);
      list.clear();
      w.text_replaced = true;
      w.skipping_text = true;
    }
    // Tested before skipping_text, or the "[END]" behind a replaced text would be left out with
    // the template's lines.
    if (end) {
      w.section = IniSection::None;
      return w.Line(line);
    }
    if (w.skipping_text) return;
    return w.Line(line);
  }
  if (end) {
    if (w.section == IniSection::General || w.section == IniSection::FilterSettings) {
      // The additions must come before "[END]" is copied, otherwise they would stand outside the
      // section.
      WriteMissingKeys(w);
    } else {
      WriteListEntries(w);
    }
    w.section = IniSection::None;
    return w.Line(line);
  }
  if (line.empty()) return w.Line(line);
  if (w.section == IniSection::General || w.section == IniSection::FilterSettings)
    return SubstituteKey(w, line);
  // In the list sections the template's own lines stay. The old entries follow them when "[END]"
  // is reached.
  w.Line(line);
}

}  // namespace

std::string MigratedAddressText(const FidoAddress& address) {
  auto part = [](uint16_t v) { return v == kAddressWildcard ? std::string("*") : std::to_string(v); };
  std::string text = part(address.Zone) + ":" + part(address.Net) + "/" + part(address.Node);
  if (address.HasPoint) text += "." + part(address.Point);
  return text;
}

// Returns false when the file cannot be read, with settings and dropped as they were. Otherwise
// each line found adds to what the caller passed in, so settings the file does not mention keep
// their values.
bool ReadOldConfiguration(std::string_view ini_path, MigratedSettings& settings,
                          std::vector<DroppedLine>& dropped) {
  std::string text;
  if (ReadTextFile(ini_path, text) != kIoOk) return false;
  OldReader reader{settings, dropped, IniSection::None, 0, {}};
  ForEachLine(text, [&reader](std::string_view line) { ReadOldLine(reader, line); });
  return true;
}

// Takes the settings by reference and empties their lists while writing. The lines end in CR LF
// whatever line ends the template has.
std::string BuildConfigurationText(std::string_view template_text, MigratedSettings& settings) {
  Writer writer{settings, {}, IniSection::None, {}, false, false};
  ForEachLine(template_text, [&writer](std::string_view line) { WriteTemplateLine(writer, line); });
  return std::move(writer.out);
}

// The target and setup directories must end with a slash, since file names are appended to them
// directly. The reason pointer may be null.
uint8_t WriteConfigurationFile(std::string_view setup_directory, std::string_view target_directory,
                               MigratedSettings& settings, std::string* reason) {
  auto fail = [reason](std::string why) {
    if (reason) *reason = std::move(why);
    return kInstallIniError;
  };
  const std::string target(target_directory);
  Settings& g = settings.general;
  // Only an empty path gets a default, so a directory taken from the old file is kept.
  if (g.DATABASEPATH.empty()) g.DATABASEPATH = target + "DATABASE/";
  if (g.EXTRACTPATH.empty()) g.EXTRACTPATH = target + "FILES/";
  if (g.EXTRACTBADPATH.empty()) g.EXTRACTBADPATH = target + "BAD/";
  for (std::string* path : {&g.DATABASEPATH, &g.EXTRACTPATH, &g.EXTRACTBADPATH}) {
    // A relative directory counts from the directory of the INI file.
    const bool relative = path->front() != '/';
    std::string absolute = relative ? FullPath(target + *path) : *path;
    ProvideDirectory(absolute);
    // A relative path stays relative in the settings and so in the new file; its full form serves
    // just to create the directory.
    if (!relative) *path = AddBackslash(absolute);
  }

  std::string template_text;
  if (ReadTextFile(std::string(setup_directory) + kIniFileName, template_text) != kIoOk)
    return fail("the template " + std::string(setup_directory) + kIniFileName +
                " cannot be read");
  // The whole text is built in memory before the INI file is touched. A template that cannot be
  // read therefore leaves the existing file as it was.
  const std::string text = BuildConfigurationText(template_text, settings);

  const std::string ini = target + kIniFileName;
  // The copy is made before the replacement, and a failed copy stops here with the old file still
  // in place. In a new installation there is nothing to keep.
  if (PathExists(ini)) {
    IoStatus kept = CopyFileReplacing(ini, target + kOldIniCopyName);
    if (kept != kIoOk) return fail("the old file cannot be kept as " + target + kOldIniCopyName);
  }
  if (ReplaceWithText(ini, text, 0644) != kIoOk) return fail(ini + " cannot be written");
  return kInstallFinished;
}

}  // namespace qs
