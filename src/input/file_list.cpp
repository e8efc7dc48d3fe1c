// The input file list: every file argument expanded, in order, into one list.
#include <sys/stat.h>

#include "input/file_list.h"
#include "input/input_files.h"
#include "input/line_reader.h"
#include "logs/run_statistics.h"
#include "run/session.h"

namespace qs {
namespace {

bool HasWildcards(std::string_view s) {
  return s.find('*') != std::string_view::npos || s.find('?') != std::string_view::npos;
}

}  // namespace

// ---------------------------------------------------------------------------
// The file list.

bool AddMatchingFiles(Session& session, std::string_view argument) {
  InputState& input = session.input;
  std::string full = FullPath(argument);
  std::string directory = AddBackslash(ExtractDirectory(full));
  if (!DirectoryExists(directory)) return false;
  input.list_active = true;
  auto add = [&](const std::string& name, int64_t size) {
    if (input.list.size() < kMaxListedFiles) {
      input.list.push_back({directory, name.substr(0, 80)});
    } else {
      ++input.unlisted;
    }
    session.stats.input_files += 1;
    session.stats.input_bytes_listed += size;
  };
  std::string name = ExtractFileName(full);
  if (!HasWildcards(name)) {
    // A plain name is taken when it is a regular file, also through a link.
    struct stat st {};
    if (!name.empty() && ::stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      add(name, static_cast<int64_t>(st.st_size));
    }
    return true;
  }
  DirEntry entry;
  int rc = FindFirstEntry(full, kAttrAll, entry);
  while (rc == 0 && session.error.Ok()) {
    if ((entry.attr & 0x18) == 0 && (entry.attr & kAttrHidden) == 0 && !entry.name.empty() &&
        entry.name[0] != '.') {
      add(entry.name, entry.size);
    }
    rc = FindNextEntry(entry);
  }
  FindCloseEntry(entry);
  return true;
}

void ExpandFileArgument(Session& session) {
  std::vector<std::string> arguments = session.run.input_paths;
  if (arguments.empty() && !session.run.command_path.empty())
    arguments.push_back(session.run.command_path);
  session.input.list.clear();
  session.input.unlisted = 0;
  for (const std::string& argument : arguments) {
    if (!session.error.Ok()) return;
    if (!AddMatchingFiles(session, argument)) {
      std::string directory = AddBackslash(ExtractDirectory(FullPath(argument)));
      session.out.EndLine();
      session.out.ErrorPathLine("", directory, " doesn't exist");
      session.run.command_set |= CmdStop;
      session.input.list.clear();
      session.input.list_active = false;
      return;
    }
  }
  if (session.input.list_active) session.run.command_set |= CmdDecodeInput;
}

}  // namespace qs
