// The search for older installations and for CrossPoint that runs, one small
// step at a time, while the installer's screens wait for the user; and the
// clean-up of database files an older version left behind.
#pragma once
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "system/directory_walk.h"

namespace qs {

struct Screen;

inline constexpr size_t kMaxScanDepth = 32;
inline constexpr size_t kMaxFoundDirectories = 50;
// The walk gives up after this many directories, so that a huge tree cannot
// keep it busy for ever.
inline constexpr size_t kMaxScannedDirectories = 500000;

// Found-flags of a directory.
inline constexpr uint8_t kFoundCrossPoint = 1;
inline constexpr uint8_t kFoundProgram = 2;
inline constexpr uint8_t kFoundIni = 4;

struct ScanLevel {
  WalkDirectory dir;
  std::string path;  // ends with "/"
  uint8_t flags = 0;
};

struct OldVersionSearch {
  bool NoScan = false;
  std::vector<std::string> roots;  // the file systems to walk, in order
  size_t next_root = 0;
  std::vector<ScanLevel> levels;   // the directory stack, at most 32 deep
  std::set<FileIdentity> visited;
  size_t scanned = 0;              // directories entered
  std::string setup_directory;     // never listed as an old version
  std::vector<std::string> OldVersionList;
  std::vector<std::string> CrossPointList;
  // The progress row: the directory being searched, or the closing text.
  std::string progress;
  bool progress_changed = false;
};

// The mount points of local file systems in a mount table's text (the format
// of /proc/self/mounts); virtual and network file systems are left out.
std::vector<std::string> LocalMountPoints(std::string_view mount_table);
// The same for the running system.
std::vector<std::string> LocalMountPoints();

// Starts afresh: no results, the first root next.
void ResetSearch(OldVersionSearch& search, std::vector<std::string> roots,
                 std::string setup_directory);
// One small piece of work: looks at one directory entry, or finishes one
// directory. Nothing once NoScan is set.
void ScanStep(OldVersionSearch& search);
// Closes every directory still open; NoScan is set.
void EndSearch(OldVersionSearch& search);
// Writes the progress row (the screen's last row) when it changed.
void ShowSearchProgress(OldVersionSearch& search, Screen& screen);

// The files of an older version in a database directory: regular, not
// executable files without an extension, and QORVSIFT.DAT when there is no
// QORVSIFT.IDX beside it. Programs, COPYING and the installed files are never
// among them; nothing is offered when the database directory is the
// installation or setup directory.
std::vector<std::string> OldDatabaseFiles(std::string_view database_path,
                                          std::string_view target_directory,
                                          std::string_view setup_directory);
// Asks whether the named files shall be deleted (J or Y) and deletes them.
void CleanOldDatabase(Screen& screen, std::string_view database_path,
                      const std::vector<std::string>& names);

}  // namespace qs
