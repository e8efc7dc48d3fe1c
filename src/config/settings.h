// Settings of [GENERAL] in QORVSIFT.INI, one field per key, with their
// defaults. ReadConfiguration (config/config_reader.h) fills them once per
// run; every other subsystem only reads them.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "system/fido_address.h"
#include "system/file_services.h"

namespace qs {

// LOGLEVEL bits: which events are logged. ALL is every bit but STATISTICEVER.
inline constexpr uint16_t kLogExtract = 0x0001;
inline constexpr uint16_t kLogFiledesc = 0x0002;
inline constexpr uint16_t kLogErrors = 0x0004;
inline constexpr uint16_t kLogDelete = 0x0008;
inline constexpr uint16_t kLogRename = 0x0010;
inline constexpr uint16_t kLogSkip = 0x0020;
inline constexpr uint16_t kLogOverwrite = 0x0040;
inline constexpr uint16_t kLogStatisticData = 0x0080;
inline constexpr uint16_t kLogStatisticEver = 0x0100;
inline constexpr uint16_t kLogAll = 0x00FF;

// FILEDESC bits: which description files are written.
inline constexpr uint8_t kFileDescBbs = 0x01;   // FILES.BBS
inline constexpr uint8_t kFileDesc4Dos = 0x02;  // DESCRIPT.ION

// DUPEHANDLING codes (also the per-directory code of [EXTRACTPATH]).
inline constexpr uint8_t kDupeSkip = 0;
inline constexpr uint8_t kDupeOverwrite = 1;
inline constexpr uint8_t kDupeRename = 2;
inline constexpr uint8_t kDupeRenameExt = 3;
inline constexpr uint8_t kDupeCompare = 4;
inline constexpr uint8_t kDupeCompareAll = 5;
inline constexpr uint8_t kDupeKeep = 6;

// USELONGNAMES values.
inline constexpr uint8_t kLongNamesNo = 0;
inline constexpr uint8_t kLongNamesYes = 1;
inline constexpr uint8_t kLongNamesForce = 2;

// USEBASE64HEADER values.
inline constexpr uint8_t kBase64HeaderNo = 0;
inline constexpr uint8_t kBase64HeaderYes = 1;
inline constexpr uint8_t kBase64HeaderAuto = 2;

// MEMSIZE value that stands for AUTO.
inline constexpr uint16_t kMemSizeAuto = 2047;

struct Settings {
  // Directories; each ends with "/" once read (empty while not set).
  std::string DATABASEPATH;
  std::string EXTRACTPATH;
  std::string EXTRACTBADPATH;
  std::string LOGPATH;
  std::string LOGSUMPATH;

  int16_t DELDAYS = 5;             // days until database entries expire
  uint8_t CRITICALSUBJLEN = 255;   // subject characters the part-number search looks at
  std::string LOGMAILAREA;         // max 80; empty = no log report
  std::string FILEDESCSTYLE = "$SUBJECT ($AREA)";  // max 255
  std::string TEXTMARK = "Subject:";               // max 60
  std::string SPLITTEXT = "x:[ ]";                 // max 60
  bool AUTOFILEEXTENSION = true;
  bool FORCEFILEJOINING = false;
  bool ZIPMAGIC95COMPATIBILITY = false;
  uint8_t USELONGNAMES = kLongNamesYes;
  uint8_t USEBASE64HEADER = kBase64HeaderAuto;
  uint16_t MEMSIZE = kMemSizeAuto;       // kilobytes; 2047 = AUTO
  uint8_t DUPEHANDLING = kDupeCompare;
  uint8_t FILEDESC = 0;                  // kFileDesc* bits
  uint16_t LOGLEVEL = kLogAll;           // kLog* bits

  // Not settable in the file: EnsureDirectory asks before it creates a
  // directory; the answer "All" clears it for the rest of the run.
  bool AskBeforeCreate = true;
};

// The file layer's options as the settings choose them (USELONGNAMES NO
// gives 8.3 names on creation).
FileOptions FileOptionsFrom(const Settings& settings);

// Reads a number the lenient way of the INI file: only the last 9 characters
// count; blanks, an optional sign, then decimal digits or "$" and hex digits;
// a stray character inside is dropped and reading retried, a stray last
// character or a text without digits gives 0. Never an error by itself.
int32_t ParseNumber(std::string_view text);

// Reads "zone:net/node[.point]" the same way; "*" in zone, net or node gives
// kAddressWildcard, in the point 0. Needs ":" and a "/" after it; false otherwise.
bool ParseAddress(std::string_view text, FidoAddress& address);

}  // namespace qs
