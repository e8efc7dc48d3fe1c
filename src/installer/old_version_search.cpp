// A depth-first walk of the local file systems, one directory entry per
// step. It never follows a symbolic link, never leaves the file system it
// started on (other local file systems are walked as roots of their own),
// never enters a directory twice, and stays out of virtual and network file
// systems, so that a slow share or a looping tree cannot hold it up.
#include "installer/old_version_search.h"

#include <algorithm>

#include "console/screen.h"
#include "system/code_page.h"
#include "system/directory_walk.h"
#include "system/file_services.h"

namespace qs {

namespace {

constexpr const char* kAllSearched = "All drives searched.";
constexpr int kProgressRow = kScreenRows - 1;

// File systems that hold no installations, and those that may be slow or
// hang (network and user-space ones).
bool SkippedFileSystem(std::string_view type) {
  static constexpr std::string_view kSkipped[] = {
      "proc",     "sysfs",     "devtmpfs",   "devpts",     "cgroup",    "cgroup2",
      "securityfs", "debugfs", "tracefs",    "pstore",     "bpf",       "mqueue",
      "hugetlbfs", "configfs", "fusectl",    "binfmt_misc", "autofs",   "rpc_pipefs",
      "nsfs",     "efivarfs",  "selinuxfs",  "nfs",        "nfs4",      "nfsd",
      "cifs",     "smb3",      "smbfs",      "ncpfs",      "afs",       "9p",
      "ceph",     "glusterfs", "lustre",     "davfs",      "coda",      "gfs2",
      "ocfs2",    "sshfs",     "virtiofs",   "overlayfs-remote"};
  for (std::string_view skipped : kSkipped)
    if (type == skipped) return true;
  // User-space file systems may sit on a network; fuseblk is a local disk.
  return type.substr(0, 5) == "fuse." || type == "fuse";
}

// The character after the prefix must be a slash, so "/dev/shm" counts as part of "/dev" while
// "/developer" does not.
bool UnderSystemTree(std::string_view mount_point) {
  for (std::string_view tree : {"/proc", "/sys", "/dev", "/run"}) {
    if (mount_point == tree) return true;
    if (mount_point.size() > tree.size() && mount_point.substr(0, tree.size()) == tree &&
        mount_point[tree.size()] == '/')
      return true;
  }
  return false;
}

// Mount table fields escape blanks and the like as \ooo.
std::string Unescape(std::string_view field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    auto octal = [&](size_t k) { return field[k] >= '0' && field[k] <= '7'; };
    // The length test comes first, so the three digit tests never read past the end. A backslash
    // without three octal digits after it is copied as it stands.
    if (field[i] == '\\' && i + 3 < field.size() && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
      // For example, \040 gives 0 * 64 + 4 * 8 + 0 = 32, a blank.
      out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

// The name is compared in upper case, so the spelling on disk does not matter; 0 means the file
// says nothing about its directory.
uint8_t FlagOfName(std::string_view name) {
  const std::string upper = UpperCase(name);
  if (upper == "QORVSIFT" || upper == "QORVSIFT.EXE") return kFoundProgram;
  if (upper == "QORVSIFT.INI") return kFoundIni;
  if (upper == "XP.EXE" || upper == "XP" || upper == "OPENXP") return kFoundCrossPoint;
  return 0;
}

void SetProgress(OldVersionSearch& search, std::string text) {
  search.progress = std::move(text);
  search.progress_changed = true;
}

// Opens a directory below `parent` (or a root when parent is null) without
// following a link; false when it is no directory, lies on another file
// system, was seen before, or cannot be opened.
bool EnterDirectory(OldVersionSearch& search, const ScanLevel* parent, const std::string& name,
                    const std::string& path) {
  WalkDirectory dir;
  if (!OpenWalkDirectory(parent ? &parent->dir : nullptr, parent ? name : path, dir)) return false;
  // A root has no parent and may lie on any device. The device is tested before the insert, so a
  // directory refused for its device is not marked as visited and can still be walked as a root of
  // its own. The insert both tests and records the identity.
  if ((parent && dir.id.device != parent->dir.id.device) || !search.visited.insert(dir.id).second) {
    CloseWalkDirectory(dir);
    return false;
  }
  // From here the stack owns the open directory, and LeaveDirectory or EndSearch closes it. The
  // push may move the stack's elements, so `parent` must not be used after it.
  search.levels.push_back(ScanLevel{dir, path, 0});
  ++search.scanned;
  SetProgress(search, path);
  return true;
}

// The flags are judged only when a directory has been read to its end, because the program and its
// INI file may turn up in either order. `level` refers to the top of the stack, so the pop has to
// come last.
void LeaveDirectory(OldVersionSearch& search) {
  ScanLevel& level = search.levels.back();
  CloseWalkDirectory(level.dir);
  if ((level.flags & kFoundCrossPoint) && search.CrossPointList.size() < kMaxFoundDirectories)
    search.CrossPointList.push_back(level.path);
  // An old version needs both the program and the INI file, while one matching name is enough for
  // CrossPoint. The setup directory is compared as text, so it must be spelled like level.path,
  // with the slash at the end.
  if ((level.flags & kFoundProgram) && (level.flags & kFoundIni) &&
      search.OldVersionList.size() < kMaxFoundDirectories && level.path != search.setup_directory)
    search.OldVersionList.push_back(level.path);
  search.levels.pop_back();
}

}  // namespace

std::vector<std::string> LocalMountPoints(std::string_view table) {
  std::vector<std::string> roots;
  size_t pos = 0;
  while (pos < table.size()) {
    size_t end = table.find('\n', pos);
    if (end == std::string_view::npos) end = table.size();
    std::string_view line = table.substr(pos, end - pos);
    pos = end + 1;
    // device mount-point type options ...
    size_t a = line.find(' ');
    if (a == std::string_view::npos) continue;
    size_t b = line.find(' ', a + 1);
    if (b == std::string_view::npos) continue;
    size_t c = line.find(' ', b + 1);
    std::string mount_point = Unescape(line.substr(a + 1, b - a - 1));
    // Without a third blank the type runs to the end of the line.
    std::string_view type = line.substr(b + 1, c == std::string_view::npos ? std::string_view::npos : c - b - 1);
    if (mount_point.empty() || mount_point[0] != '/' || SkippedFileSystem(type) ||
        UnderSystemTree(mount_point))
      continue;
    // The path gets its final form before the comparison, so a mount point listed twice is kept
    // once, at its first place.
    mount_point = AddBackslash(mount_point);
    if (std::find(roots.begin(), roots.end(), mount_point) == roots.end()) roots.push_back(mount_point);
  }
  return roots;
}

std::vector<std::string> LocalMountPoints() {
  std::string table;
  // With no readable table, or with every entry filtered out below, the search still has the root
  // directory to start from.
  if (!ReadSystemFile("/proc/self/mounts", table)) return {"/"};
  std::vector<std::string> roots = LocalMountPoints(table);
  if (roots.empty()) roots.push_back("/");
  return roots;
}

void ResetSearch(OldVersionSearch& search, std::vector<std::string> roots, std::string setup_directory) {
  // The open directories must be closed before the assignment discards the stack that holds them.
  // The new object also sets NoScan back to false.
  EndSearch(search);
  search = OldVersionSearch{};
  search.roots = std::move(roots);
  search.setup_directory = std::move(setup_directory);
}

void ScanStep(OldVersionSearch& search) {
  if (search.NoScan) return;
  if (search.levels.empty()) {
    // At the directory limit no further root is started, but directories already open are still
    // read to their ends, one entry per call.
    if (search.next_root >= search.roots.size() || search.scanned >= kMaxScannedDirectories) {
      search.NoScan = true;
      SetProgress(search, kAllSearched);
      return;
    }
    // The index moves on before the root is opened, so one that cannot be opened is simply passed
    // over by the next call.
    const std::string root = AddBackslash(search.roots[search.next_root++]);
    EnterDirectory(search, nullptr, root, root);
    return;
  }
  // This reference holds only until EnterDirectory pushes or LeaveDirectory pops; both branches
  // return without touching it again.
  ScanLevel& level = search.levels.back();
  std::string name;
  EntryKind kind = EntryKind::Other;
  if (!NextWalkEntry(level.dir, name, kind)) {  // the end of the directory, or an error: the same
    LeaveDirectory(search);
    return;
  }
  if (name == "." || name == "..") return;
  // Directories whose names begin with a dot are passed over. The root counts as the first level,
  // so a directory that would be the 33rd is not entered.
  if (kind == EntryKind::Regular) {
    level.flags |= FlagOfName(name);
  } else if (kind == EntryKind::Directory && name[0] != '.' && search.levels.size() < kMaxScanDepth &&
             search.scanned < kMaxScannedDirectories) {
    // Looked at before it is opened, without triggering an automount: a
    // directory on another device is a mount point and is not entered.
    uint64_t device = 0;
    // This call may replace the kind reported by the directory read, so it is tested again.
    // EnterDirectory repeats the device test on the directory it has actually opened.
    if (!WalkEntryStatus(level.dir, name, kind, device) || kind != EntryKind::Directory ||
        device != level.dir.id.device)
      return;
    const std::string path = level.path + name + "/";
    EnterDirectory(search, &level, name, path);
  }
}

// The lists of found directories stay as they are, and a second call finds an empty stack and does
// no harm.
void EndSearch(OldVersionSearch& search) {
  for (ScanLevel& level : search.levels) CloseWalkDirectory(level.dir);
  search.levels.clear();
  search.NoScan = true;
}

void ShowSearchProgress(OldVersionSearch& search, Screen& screen) {
  if (!search.progress_changed) return;
  search.progress_changed = false;
  // Cut or padded to the full row, so a short path leaves nothing of a longer one before it.
  std::string row = search.progress.substr(0, kScreenColumns);
  row.resize(kScreenColumns, ' ');
  WriteAbsolute(screen, 0, kProgressRow, 0x07, row);
}

// ---------------------------------------------------------------------------
// Old database files

namespace {

bool SameDirectory(std::string_view a, std::string_view b) {
  if (a.empty() || b.empty()) return false;
  FileIdentity ia, ib;
  // If either identity cannot be had, for instance because a directory does not exist, the paths
  // are compared as text.
  if (!IdentityOfPath(a, ia) || !IdentityOfPath(b, ib)) return AddBackslash(a) == AddBackslash(b);
  return ia == ib;
}

bool PlainDataFile(const std::string& path) {
  unsigned permissions = 0;
  // The mask covers the execute bits of owner, group and others; a single one set rules the file
  // out.
  return RegularFileModeOf(path, permissions) && (permissions & 0111) == 0;
}

bool NeverDeleted(std::string_view name) {
  const std::string upper = UpperCase(name);
  return upper == "COPYING" || upper == "QORVSIFT" || upper == "QORVSIFT-INSTALL" ||
         upper.substr(0, 9) == "QORVSIFT." || upper == "QORVCALL.BAT";
}

}  // namespace

std::vector<std::string> OldDatabaseFiles(std::string_view database_path, std::string_view target_directory,
                                          std::string_view setup_directory) {
  std::vector<std::string> names;
  const std::string dir = AddBackslash(database_path);
  if (database_path.empty() || SameDirectory(dir, target_directory) || SameDirectory(dir, setup_directory))
    return names;
  DirEntry entry;
  for (int status = FindFirstEntry(dir + "*.", 0x27, entry); status == 0; status = FindNextEntry(entry)) {
    if (!NeverDeleted(entry.name) && PlainDataFile(dir + entry.name)) names.push_back(entry.name);
  }
  FindCloseEntry(entry);
  // QORVSIFT.DAT is added after the sort to stand first, which also puts it among the names
  // CleanOldDatabase shows.
  std::sort(names.begin(), names.end());
  if (PlainDataFile(dir + "QORVSIFT.DAT") && !PathExists(dir + "QORVSIFT.IDX"))
    names.insert(names.begin(), "QORVSIFT.DAT");
  return names;
}

void CleanOldDatabase(Screen& screen, std::string_view database_path, const std::vector<std::string>& names) {
  if (names.empty()) return;
  constexpr size_t kShown = 8;
  const size_t shown = std::min(names.size(), kShown);
  const bool more = names.size() > kShown;
  int width = 40;
  for (size_t i = 0; i < shown; ++i)
    width = std::max(width, static_cast<int>(std::min<size_t>(names[i].size(), 70)) + 6);
  // With 10 names, 8 are shown and the height is 8 + 8 + 1 + 1 = 18: names in rows 5 to 12, "and 2
  // more" in row 13, the question in row 15.
  const int height = 8 + static_cast<int>(shown) + (more ? 1 : 0) + 1;
  OpenWindow(screen, width, height, 0x1F, kFrameDouble);
  WriteAt(screen, 2, 2, 0x1F, "There are probably files of an older");
  WriteAt(screen, 2, 3, 0x1F, "version in the database directory.");
  WriteAt(screen, 2, 4, 0x1F, "This version cannot use these files:");
  int row = 5;
  for (size_t i = 0; i < shown; ++i) WriteAt(screen, 4, row++, 0x1E, names[i].substr(0, 70));
  if (more) WriteAt(screen, 4, row++, 0x1F, "and " + std::to_string(names.size() - shown) + " more");
  WriteAt(screen, 2, row + 1, 0x1F, "Do you want to delete them (Y/N) ?");
  uint8_t answer = 0;
  // Other keys are ignored. Esc leaves the answer at 0, which has the same effect as N: nothing is
  // deleted.
  for (;;) {
    KeyRecord key = ReadKeyRecord(screen);
    if (key.code == kKeyEsc) break;
    if (key.upper == 'J' || key.upper == 'Y' || key.upper == 'N') {
      answer = key.upper;
      break;
    }
  }
  CloseWindow(screen);
  if (answer != 'J' && answer != 'Y') return;
  ShowBusy(screen, "deleting files");
  const std::string dir = AddBackslash(database_path);
  // Goes through all the names, including those only counted in the window. Each is tested again
  // because the files may have changed while the question waited; one that is gone or has become
  // executable is passed over.
  for (const std::string& name : names)
    if (PlainDataFile(dir + name)) DeleteFile(dir + name);
  CloseWindow(screen);
}

}  // namespace qs
