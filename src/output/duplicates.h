// Content comparisons of the duplicate handling.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace qs {

// True when both files can be opened and have the same size and bytes (two
// empty files are identical). A file that cannot be read counts as different.
bool FilesIdentical(const std::string& path_a, const std::string& path_b);

// COMPARE: compares the new file (`new_file`, a full path) with the files of
// `directory` named `candidate`, then its numbered variants, up to the new
// file's own name `new_name`. On a hit `candidate` names the identical file.
// Names are code page 437; `long_name` is the long-name flag of the names.
bool FindIdenticalByName(const std::string& directory, std::string_view new_name, std::string& candidate,
                         bool long_name, const std::string& new_file);

// COMPAREALL: looks in `directory` for a regular file of `size` bytes, named
// differently from `new_name` (any letter case) and from `skip_name`, that is
// identical to `new_file`. Returns its (file-system) name in `found`.
bool FindIdenticalInDirectory(const std::string& directory, int64_t size, std::string_view new_name,
                              std::string_view skip_name, const std::string& new_file, std::string& found);

}  // namespace qs
