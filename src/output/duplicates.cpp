/*
 * Looks for an existing file whose bytes equal those of a newly written one. Both searches settle
 * a match through the same byte comparison and differ in how they pick files: one walks a series
 * of name variants, the other scans a directory. They only read; what becomes of a duplicate is
 * left to the caller.
 */
#include "output/duplicates.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "config/settings.h"
#include "output/output_names.h"
#include "system/code_page.h"
#include "system/file_services.h"

namespace qs {

bool FilesIdentical(const std::string& path_a, const std::string& path_b) {
  File a, b;
  if (OpenFile(a, path_a, OpenRead) != kIoOk) return false;
  if (OpenFile(b, path_b, OpenRead) != kIoOk) {
    CloseFile(a);
    return false;
  }
  bool same = true;
  int64_t size_a = 0, size_b = 0;
  if (FileSize(a, &size_a) != kIoOk || FileSize(b, &size_b) != kIoOk || size_a != size_b) same = false;
  constexpr size_t kChunk = 32768;
  auto buf_a = std::make_unique<uint8_t[]>(kChunk);
  auto buf_b = std::make_unique<uint8_t[]>(kChunk);
  for (int64_t pos = 0; same && pos < size_a;) {
    // For 70000 bytes the pieces are 32768, 32768 and 4464.
    size_t n = static_cast<size_t>(std::min<int64_t>(kChunk, size_a - pos));
    if (ReadFileAt(a, pos, buf_a.get(), n) != kIoOk || ReadFileAt(b, pos, buf_b.get(), n) != kIoOk ||
        std::memcmp(buf_a.get(), buf_b.get(), n) != 0)
      same = false;
    pos += static_cast<int64_t>(n);
  }
  CloseFile(a);
  CloseFile(b);
  return same;
}

bool FindIdenticalByName(const std::string& directory, std::string_view new_name, std::string& candidate,
                         bool long_name, const std::string& new_file) {
  for (int tries = 0; tries < 16384; ++tries) {
    // Tested before the comparison, so the new file's own name is not tried as a candidate; the
    // limit on tries ends the search when the variants never reach it.
    if (EqualNoCase(candidate, new_name)) return false;
    if (FilesIdentical(directory + FileSystemName(candidate), new_file)) return true;
    candidate = MakeVariant(kDupeRename, candidate, long_name);
  }
  return false;
}

bool FindIdenticalInDirectory(const std::string& directory, int64_t size, std::string_view new_name,
                              std::string_view skip_name, const std::string& new_file, std::string& found) {
  std::string fs_new_name = FileSystemName(new_name);
  DirEntry entry;
  bool hit = false;
  int status = FindFirstEntry(directory + "*.*", kAttrAll, entry);
  while (status == 0 && !hit) {
    // The cheap tests come first, so file contents are read only when the size fits. Without
    // skip_name, a new file stored in this directory under a temporary name would match itself.
    if ((entry.attr & kAttrDirectory) == 0 && entry.size == size && !EqualNoCase(entry.name, fs_new_name) &&
        entry.name != skip_name && FilesIdentical(directory + entry.name, new_file)) {
      hit = true;
      found = entry.name;
    }
    if (!hit) status = FindNextEntry(entry);
  }
  FindCloseEntry(entry);
  return hit;
}

}  // namespace qs
