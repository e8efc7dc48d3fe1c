// The box configurations of CrossPoint and the call script.
//
// A box configuration is a text file of CR LF lines. Only lines that begin
// with "Eingangsfilter=" change; every other byte of the file, line ends
// included, stays as it was. All new values are worked out before anything
// is written, so a refused value or an unreadable box file leaves every file
// as it was.
#include "installer/crosspoint_setup.h"

#include <algorithm>
#include <map>
#include <set>

#include "installer/installer_files.h"
#include "system/code_page.h"
#include "system/file_services.h"

namespace qs {

namespace {

constexpr size_t kMaxBoxFileSize = 1 << 20;
constexpr uint16_t kFilesOnly = 0x27;  // read-only, hidden, system, archive: no directories

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

bool ContainsNoCase(std::string_view text, std::string_view word) {
  return UpperCase(text).find(word) != std::string::npos;
}

// "$PUFFER" (any letter case) replaced by "$1" in double quotes.
std::string WithBufferArgument(std::string_view old) {
  std::string upper = UpperCase(old), result;
  size_t pos = 0;
  for (;;) {
    size_t found = upper.find("$PUFFER", pos);
    if (found == std::string::npos) break;
    result.append(old.substr(pos, found - pos));
    result.append("\"$1\"");
    pos = found + 7;
  }
  result.append(old.substr(pos));
  return result;
}

// One line of a box file: where it starts, its length without the line end,
// and the length of its line end (0, 1 or 2).
struct BoxLine {
  size_t start = 0, length = 0, end_length = 0;
};

struct BoxFile {
  std::string path;
  std::string text;
  std::vector<BoxLine> lines;
  std::vector<std::pair<size_t, std::string>> new_values;  // line index, new value
};

bool SplitLines(BoxFile& box) {
  const std::string& t = box.text;
  if (t.find('\0') != std::string::npos) return false;  // not a text file
  size_t start = 0;
  while (start < t.size()) {
    size_t end = t.find_first_of("\r\n", start);
    BoxLine line;
    line.start = start;
    if (end == std::string::npos) {
      line.length = t.size() - start;
      box.lines.push_back(line);
      break;
    }
    line.length = end - start;
    line.end_length = (t[end] == '\r' && end + 1 < t.size() && t[end + 1] == '\n') ? 2 : 1;
    box.lines.push_back(line);
    start = end + line.end_length;
  }
  return true;
}

std::string_view LineText(const BoxFile& box, const BoxLine& line) {
  return std::string_view(box.text).substr(line.start, line.length);
}

// What the installation does besides the box files.
struct Plan {
  std::string target;                          // the CrossPoint directory, ends with "/"
  std::map<std::string, std::string> scripts;  // new call script name -> its old filter
  std::map<std::string, std::string> script_of_filter;
  std::set<std::string> extend;                // existing call scripts to get the call line
};

bool IsBatchName(std::string_view path) { return EqualNoCase(ExtractExtension(path), "BAT"); }

bool RegularFile(const std::string& path) {
  return PathExists(path) && FileExists(path) && !DirectoryExists(path);
}

std::string NewScriptName(Plan& plan) {
  std::string name = kCallScriptName;
  for (int guard = 0; guard < 10000; ++guard) {
    if (!PathExists(plan.target + name) && plan.scripts.count(name) == 0) return name;
    name = NextFreeName(name);
  }
  return std::string();
}

// The new filter value for the old one; empty when no call script name is free.
std::string NewFilterValue(Plan& plan, std::string_view old_value) {
  const std::string direct = plan.target + kProgramName + " $PUFFER";
  std::string_view old = TrimBlanks(old_value);
  if (old.empty()) return direct;
  // The command is the first word of the value; a command named like the
  // program is an earlier installation of it (its directory may be named
  // anything, the installation directory too).
  std::string command(old.substr(0, old.find(' ')));
  if (ContainsNoCase(ExtractFileName(command), "QORVSIFT")) return direct;
  if (command.front() != '/') command = plan.target + command;
  if (ExtractExtension(command).empty()) {
    for (const char* ext : {".BAT", ".bat"}) {
      if (RegularFile(command + ext)) {
        command += ext;
        break;
      }
    }
  }
  if (IsBatchName(command) && RegularFile(command)) {
    plan.extend.insert(FullPath(command));
    return std::string(old_value);
  }
  // A call script of an earlier installation is not called from the new one.
  std::string kept = ContainsNoCase(ExtractFileName(command), "QORVCALL") ? "# " + std::string(old) : std::string(old);
  auto known = plan.script_of_filter.find(kept);
  std::string name;
  if (known != plan.script_of_filter.end()) {
    name = known->second;
  } else {
    name = NewScriptName(plan);
    if (name.empty()) return std::string();
    plan.scripts[name] = kept;
    plan.script_of_filter[kept] = name;
  }
  return plan.target + name + " $PUFFER";
}

bool WriteCallScript(const Plan& plan, const std::string& name, const std::string& old,
                     std::vector<std::string>& reasons) {
  const std::string text = "#!/bin/sh\n" + WithBufferArgument(old) + "\n" + CallLine(plan.target) + "\n";
  const std::string path = plan.target + name;
  const std::string temp = plan.target + kInstallerTempName;
  if (PathExists(temp)) DeleteFile(temp);
  File file;
  IoStatus status = CreateExclusive(file, temp, 0600);
  if (status == kIoOk) {
    status = WriteFile(file, text.data(), text.size());
    if (status == kIoOk) status = SetPermissions(file, 0755);
    if (status == kIoOk) status = SyncFile(file);
    IoStatus closed = CloseFile(file);
    if (status == kIoOk) status = closed;
    if (status == kIoOk) status = PublishFile(temp, path);  // never replaces
    if (status != kIoOk) DeleteFile(temp);
  }
  if (status != kIoOk) reasons.push_back("the call script " + path + " cannot be written");
  return status == kIoOk;
}

bool ExtendCallScript(const std::string& target, const std::string& path,
                      std::vector<std::string>& reasons) {
  std::string text;
  if (ReadTextFile(path, text) != kIoOk) {
    reasons.push_back("the call script " + path + " cannot be read");
    return false;
  }
  if (ContainsNoCase(text, "QORVSIFT")) return true;  // it calls the program already
  const char* line_end = text.find("\r\n") != std::string::npos ? "\r\n" : "\n";
  if (!text.empty() && text.back() != '\n' && text.back() != '\r') text += line_end;
  text += CallLine(target) + line_end;
  if (ReplaceWithText(path, text, 0755) != kIoOk) {
    reasons.push_back("the call script " + path + " cannot be changed");
    return false;
  }
  return true;
}

std::string ChangedText(const BoxFile& box) {
  std::string out;
  size_t next = 0;
  for (size_t i = 0; i < box.lines.size(); ++i) {
    const BoxLine& line = box.lines[i];
    if (next < box.new_values.size() && box.new_values[next].first == i) {
      out += kFilterKey;
      out += box.new_values[next].second;
      out.append(box.text, line.start + line.length, line.end_length);
      ++next;
    } else {
      out.append(box.text, line.start, line.length + line.end_length);
    }
  }
  return out;
}

}  // namespace

std::string NextFreeName(std::string_view name) {
  size_t dot = name.rfind('.');
  std::string base(name.substr(0, dot));
  std::string ext = dot == std::string_view::npos ? std::string() : std::string(name.substr(dot));
  size_t digits = base.size();
  while (digits > 0 && base[digits - 1] >= '0' && base[digits - 1] <= '9') --digits;
  std::string number;
  if (digits == base.size()) {
    number = "0";
  } else {
    std::string run = base.substr(digits);
    number = std::to_string(std::stoull(run) + 1);
    if (number.size() < run.size()) number.insert(0, run.size() - number.size(), '0');
  }
  base.resize(digits);
  if (base.size() + number.size() > 8) base.resize(number.size() >= 8 ? 0 : 8 - number.size());
  return base + number + ext;
}

std::string ShellQuoted(std::string_view text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

bool PlainCommandPath(std::string_view directory) {
  if (directory.empty()) return false;
  for (unsigned char c : directory) {
    if (c >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
      continue;
    if (std::string_view("/._-+,@:").find(static_cast<char>(c)) == std::string_view::npos) return false;
  }
  return true;
}

std::string CallLine(std::string_view target_directory) {
  return ShellQuoted(std::string(target_directory) + kProgramName) + " \"$1\"";
}

bool AdaptCrossPoint(std::string_view target_directory, std::vector<std::string>& reasons) {
  Plan plan;
  plan.target = AddBackslash(target_directory);
  if (!PlainCommandPath(plan.target)) {
    reasons.push_back(plan.target +
                      " holds blanks or shell characters and cannot be called from a box configuration");
    return false;
  }
  std::vector<std::string> names;
  DirEntry entry;
  for (int status = FindFirstEntry(plan.target + "*.bfg", kFilesOnly, entry, true); status == 0;
       status = FindNextEntry(entry)) {
    names.push_back(entry.name);
    if (names.size() > kMaxBoxFiles) break;
  }
  FindCloseEntry(entry);
  if (names.empty()) {
    reasons.push_back("no box configuration (*.bfg) in " + plan.target);
    return false;
  }
  if (names.size() > kMaxBoxFiles) {
    reasons.push_back("more than " + std::to_string(kMaxBoxFiles) + " box configurations in " +
                      plan.target);
    return false;
  }
  std::sort(names.begin(), names.end());

  // First every box file is read and every new value worked out.
  std::vector<BoxFile> boxes;
  bool ok = true;
  for (const std::string& name : names) {
    BoxFile box;
    box.path = plan.target + name;
    if (ReadTextFile(box.path, box.text, kMaxBoxFileSize) != kIoOk || !SplitLines(box)) {
      reasons.push_back("the box configuration " + box.path + " cannot be read");
      ok = false;
      continue;
    }
    const size_t key_length = std::string_view(kFilterKey).size();
    for (size_t i = 0; i < box.lines.size(); ++i) {
      std::string_view text = LineText(box, box.lines[i]);
      if (text.substr(0, key_length) != kFilterKey) continue;
      std::string_view old = text.substr(key_length);
      std::string value = NewFilterValue(plan, old);
      if (value.empty()) {
        reasons.push_back("no free name for a call script in " + plan.target);
        ok = false;
      } else if (value != old && value.size() > kMaxFilterValue) {
        reasons.push_back("the input filter of " + box.path + " would be longer than " +
                          std::to_string(kMaxFilterValue) + " characters: " + value);
        ok = false;
      }
      box.new_values.emplace_back(i, value);
    }
    boxes.push_back(std::move(box));
  }
  if (!ok) return false;

  // Then the scripts, and only when they are in place the box files.
  for (const auto& [name, old] : plan.scripts)
    if (!WriteCallScript(plan, name, old, reasons)) return false;
  for (const std::string& path : plan.extend)
    if (!ExtendCallScript(plan.target, path, reasons)) return false;
  for (const BoxFile& box : boxes) {
    if (box.new_values.empty()) continue;
    const std::string changed = ChangedText(box);
    if (changed == box.text) continue;
    if (ReplaceWithText(box.path, changed, 0644) != kIoOk) {
      reasons.push_back("the box configuration " + box.path + " cannot be written");
      ok = false;
    }
  }
  return ok;
}

}  // namespace qs
