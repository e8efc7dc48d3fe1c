/*
 * Turns the argument words of a run into a command set and the paths and flags that go with it.
 * ParseCommandLine clears the fields it fills, walks the arguments once from left to right, and
 * lets a later command replace an earlier one. The effects of -X and of a missing directory wait
 * until the walk is over, so their place on the line doesn't matter. The functions for a command
 * line held as one string work on plain words and leave the run state alone.
 */
#include "run/command_line.h"

#include "console/console_output.h"
#include "system/code_page.h"
#include "system/file_services.h"

namespace qs {

namespace {

// The text after the first "=", or nothing when there is no "=".
bool ValueAfterEquals(std::string_view arg, std::string& value) {
  size_t eq = arg.find('=');
  if (eq == std::string_view::npos) return false;
  value.assign(arg.substr(eq + 1));
  return true;
}

}  // namespace

std::string GetArgument(const RunState& run, int n) {
  // The negative case is tested first, so the cast to size_t can't turn it into a huge index.
  if (n < 0 || static_cast<size_t>(n) >= run.args.size()) return {};
  return run.args[static_cast<size_t>(n)];
}

int ArgumentCount(const RunState& run) {
  // The program path in args[0] isn't counted; an empty vector needs its own case because size() -
  // 1 would wrap.
  return run.args.empty() ? 0 : static_cast<int>(run.args.size() - 1);
}

std::vector<std::string> SplitRawWords(std::string_view line) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    size_t start = i;
    while (i < line.size() && line[i] != ' ') ++i;
    // Blanks at the end of the line leave start equal to i, and that must not add an empty word.
    if (i > start) words.emplace_back(line.substr(start, i - start));
  }
  return words;
}

std::string JoinedArgument(const std::vector<std::string>& words, int n) {
  size_t next = 0;
  std::string result;
  // Each call starts again at the first word and rebuilds every logical argument up to n. With the
  // words "a, b" and c, n = 1 joins the first two to a b, and n = 2 gives c.
  for (int k = 1; k <= n; ++k) {
    result.clear();
    if (next >= words.size()) return {};
    int quotes = 0;
    do {
      const std::string& word = words[next++];
      std::string bare;
      for (char c : word) {
        if (c == '"') {
          ++quotes;
        } else {
          bare.push_back(c);
        }
      }
      // The splitter has dropped the blanks, so one is put back between joined words; several
      // blanks inside quotes come back as one.
      if (!result.empty()) result.push_back(' ');
      result += bare;
    } while (quotes % 2 != 0 && next < words.size());
  }
  return result;
}

int JoinedArgumentCount(const std::vector<std::string>& words) {
  // Counting ends at the first empty result, which is how JoinedArgument signals that the words
  // are used up.
  int count = 0;
  while (!JoinedArgument(words, count + 1).empty()) ++count;
  return count;
}

void ParseCommandLine(RunState& run, ConsoleOutput& out) {
  run.command_set = 0;
  run.command_path.clear();
  run.input_paths.clear();
  run.extract_override.clear();
  run.prescan_pattern.clear();
  run.x_given = false;
  bool stop = false;

  const int count = ArgumentCount(run);
  for (int i = 1; i <= count; ++i) {
    const std::string arg = GetArgument(run, i);
    // A lone "-" is too short for an option and is taken as a file argument.
    if (arg.size() > 1 && arg[0] == '-') {
      // Only the letter after the dash picks the option, so -T and -TEST act alike.
      switch (UpperByte(static_cast<uint8_t>(arg[1]))) {
        case 'X': run.x_given = true; break;
        case 'T': run.command_set = kSetTest; break;
        case 'L': run.command_set = kSetList; break;
        case 'M': run.command_set = kSetManual; break;
        case 'V': run.command_set = kSetVerify; break;
        case 'C': run.command_set = kSetCheckDir; break;
        case 'R':
          run.command_path = arg;
          if (!ValueAfterEquals(arg, run.prescan_pattern)) run.prescan_pattern = "*.*";
          run.command_set = kSetReadDir;
          break;
        case 'E': {
          std::string dir;
          if (!ValueAfterEquals(arg, dir) || dir.empty()) {
            run.command_set = kSetUsage;  // no directory given
            break;
          }
          // The slash is added before the check, so a file name can later be appended directly.
          if (dir.back() != '/') dir.push_back('/');
          run.extract_override = dir;
          if (!DirectoryExists(dir)) {
            out.EndLine();
            out.ErrorPathLine("", dir, " doesn't exist");
            // Only noted here, because a later argument would overwrite command_set.
            stop = true;
          }
          break;
        }
        default: run.command_set = kSetUsage; break;
      }
    } else {
      run.command_path = arg;
      run.input_paths.push_back(arg);
      run.command_set = kSetDecode;
    }
  }
  // Without a path, -X replaces the set chosen so far. With a file argument it only takes
  // CmdCreateFiles out: 0x2C39 becomes 0x2439.
  if (run.x_given) {
    if (run.command_path.empty()) {
      run.command_set = kSetDatabaseOnly;
    } else {
      run.command_set &= static_cast<uint16_t>(~CmdCreateFiles);
    }
  }
  if (stop) run.command_set = kSetStop;
}

bool VersionAsked(const RunState& run) {
  for (size_t i = 1; i < run.args.size(); ++i) {
    if (run.args[i] == "--version") return true;
  }
  return false;
}

void ShowUsage(ConsoleOutput& out) {
  static constexpr const char* kLines[] = {
      "Function: decodes with UUENCODE, XXENCODE, BASE64 or BINHEX encoded files out",
      "          of text files, Fido-PKT-/MSG- or ZConnect files",
      "Usage: QORVSIFT [parameters]",
      "Valid commands are:",
      "  -T[EST]                to test INI file",
      "  filename               to decode (wildcars may be used)",
      "  -R[EADDIR]=filename    to scan a directory before calling an unpacker",
      "                         (e.g. -R=/var/spool/fido/pack/*.PKT)",
      "  -C[HECKDIR]            to decode all new files since last READDIR-call",
      "  -E[XTRACT]=path        write all decoded files in path \"path\" (overrides",
      "                         setting in INI file",
      "  -X                     single: scan database for complete files",
      "                         otherwise: decoded files remain in database",
      "  -L[IST][filename]      creates filelist of database [into file]",
      "  -M[ANUAL]              to modify database manually",
      "  -V[ERIFY]              to verify database",
  };
  out.EndLine();
  for (const char* line : kLines) out.PrintLine(line);
}

}  // namespace qs
