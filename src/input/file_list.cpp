// The input file list: every file argument expanded, in order, into one list.
#include "input/file_list.h"
#include "input/input_files.h"
#include "input/line_reader.h"
#include "console/console_output.h"
#include "logs/run_statistics.h"
#include "system/error_code.h"
#include "system/file_services.h"

namespace qs {
namespace {

// Turns the file arguments into one list of directory and name pairs for the read loop.
// ExpandFileArguments empties the list and passes the arguments in order to AddMatchingFiles,
// which looks up a plain name directly and walks the directory for a name with wildcards. Both
// ways add through one lambda, so limit and statistics are handled alike. A missing directory
// stops the expansion and discards what was listed before.
bool HasWildcards(std::string_view s) {
  return s.find('*') != std::string_view::npos || s.find('?') != std::string_view::npos;
}

}  // namespace

// ---------------------------------------------------------------------------
// The file list.

bool AddMatchingFiles(InputState& input, RunStatistics& stats, const ErrorCode& error,
                      std::string_view argument) {
  std::string full = FullPath(argument);
  std::string directory = AddBackslash(ExtractDirectory(full));
  if (!DirectoryExists(directory)) return false;
  input.list_active = true;
  auto add = [&](const std::string& name, int64_t size) {
    // Files past the limit still enter the statistics. Nothing checks for duplicates: a file
    // matched by two arguments is listed twice.
    if (input.list.size() < kMaxListedFiles) {
      input.list.push_back({directory, name.substr(0, 80)});
    } else {
      ++input.unlisted;
    }
    stats.input_files += 1;
    stats.input_bytes_listed += size;
  };
  std::string name = ExtractFileName(full);
  if (!HasWildcards(name)) {
    // A plain name is taken when it is a regular file, also through a link.
    FileStatus st;
    // A plain name that does not exist adds nothing and still returns true; false is kept for a
    // missing directory.
    if (!name.empty() && StatusOfPath(full, st) && st.regular) add(name, st.size);
    return true;
  }
  DirEntry entry;
  int rc = FindFirstEntry(full, kAttrAll, entry);
  while (rc == 0 && error.Ok()) {
    // This filter applies to wildcard matches only, so a dot file can still be given by its plain
    // name.
    if ((entry.attr & 0x18) == 0 && (entry.attr & kAttrHidden) == 0 && !entry.name.empty() &&
        entry.name[0] != '.') {
      add(entry.name, entry.size);
    }
    rc = FindNextEntry(entry);
  }
  FindCloseEntry(entry);
  return true;
}

ExpandResult ExpandFileArguments(InputState& input, RunStatistics& stats, const ErrorCode& error,
                                 ConsoleOutput& out, const std::vector<std::string>& arguments) {
  input.list.clear();
  input.unlisted = 0;
  for (const std::string& argument : arguments) {
    if (!error.Ok()) return ExpandResult::Interrupted;
    if (!AddMatchingFiles(input, stats, error, argument)) {
      std::string directory = AddBackslash(ExtractDirectory(FullPath(argument)));
      out.EndLine();
      out.ErrorPathLine("", directory, " doesn't exist");
      input.list.clear();
      input.list_active = false;
      return ExpandResult::NoDirectory;
    }
  }
  return ExpandResult::Complete;
}

}  // namespace qs
