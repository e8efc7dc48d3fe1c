// Subject parsing: a file-name guess, the split prefix and the part numbers of
// a multi-part posting, and the part mark (the subject with its numbering
// replaced by a fixed placeholder so that all pieces of a posting share it).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "database/database.h"  // kNoNumber

namespace qs {

// What the subject parser fills in the part record being built.
struct SubjectNumbers {
  std::string file_name;
  bool name_found = false;
  uint16_t split_number = 1;
  uint16_t split_total = kNoNumber;
  uint16_t part_number = kNoNumber;
  uint16_t part_total = kNoNumber;
};

// The file name from the last dot with name characters on both sides; the
// whole subject when there is none. An empty subject becomes "(no subject)".
void NameFromSubject(std::string& subject, SubjectNumbers& numbers);

// Matches the split pattern (x = split number, y = split total, [ ] an
// optional group, ^[ ^] literal brackets) against the front of the part mark
// and removes what it matched.
void SplitFromSubject(std::string& part_mark, std::string_view split_text,
                      SubjectNumbers& numbers);

// Finds "n/m", "n of m", "n von m" (the numbering becomes "[x/x]") or else a
// single free-standing number (it becomes "x") within the first
// `critical_length` characters of the part mark.
void PartFromSubject(std::string& part_mark, uint8_t critical_length,
                     SubjectNumbers& numbers);

// A run of digits as a number field: the last 9 digits count; values above
// 65533 become kNoNumber.
uint16_t DigitRunNumber(std::string_view digits);

}  // namespace qs
