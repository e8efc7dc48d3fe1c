// The sections of QORVSIFT.INI and the DUPEHANDLING keywords, shared by the
// reader and by the installer's update of an older file.
#pragma once
#include <cstddef>
#include <iterator>
#include <string_view>

namespace qs {

enum class IniSection {
  None,  // outside any section
  General,
  DecodeArea,
  ModifyArea,
  ExtractPath,
  NetmailFilter,
  FilterSettings,
  ShortText,
  SendText,
};

struct IniSectionHead {
  std::string_view head;
  IniSection section;
};

inline constexpr IniSectionHead kIniSectionHeads[] = {
    {"[GENERAL]", IniSection::General},
    {"[DECODEAREA]", IniSection::DecodeArea},
    {"[MODIFYAREA]", IniSection::ModifyArea},
    {"[EXTRACTPATH]", IniSection::ExtractPath},
    {"[NETMAILFILTER]", IniSection::NetmailFilter},
    {"[FILTERSETTINGS]", IniSection::FilterSettings},
    {"[SHORTTEXT]", IniSection::ShortText},
    {"[SENDTEXT]", IniSection::SendText},
};

// The section a line (in upper case, blanks trimmed) opens; None when it
// opens none.
constexpr IniSection SectionOfHead(std::string_view upper) {
  for (const IniSectionHead& head : kIniSectionHeads) {
    if (upper == head.head) return head.section;
  }
  return IniSection::None;
}

// The DUPEHANDLING keywords, indexed by their codes (kDupeSkip .. kDupeKeep).
inline constexpr std::string_view kDupeHandlingNames[] = {"SKIP",    "OVERWRITE",  "RENAME", "RENAMEEXT",
                                                          "COMPARE", "COMPAREALL", "KEEP"};
inline constexpr size_t kDupeHandlingCount = std::size(kDupeHandlingNames);

}  // namespace qs
