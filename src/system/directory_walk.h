// Walking directory trees without being led astray: a directory is opened
// without following a symbolic link, and it and its entries tell which file
// system they lie on, so that a walk can stay on one and visit nothing twice.
#pragma once
#include <dirent.h>

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

namespace qs {

// Which file it is: device and inode.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  auto operator<=>(const FileIdentity&) const = default;
};

// One open directory of a walk.
struct WalkDirectory {
  DIR* dir = nullptr;
  FileIdentity id;
};

enum class EntryKind : uint8_t { Other, Regular, Directory };

// Opens `name` below `parent`, or the path `name` when parent is null, as a
// directory: a symbolic link is never followed and nothing blocks. False when
// it is no directory or cannot be opened.
bool OpenWalkDirectory(const WalkDirectory* parent, const std::string& name, WalkDirectory& out);
// Closes it; `dir` becomes null. Nothing happens when it is null.
void CloseWalkDirectory(WalkDirectory& directory);
// The next entry ("." and ".." included) and its kind as lstat sees it. False
// at the end of the directory or on an error (a walk treats both alike).
bool NextWalkEntry(WalkDirectory& directory, std::string& name, EntryKind& kind);
// The kind and device of the entry `name` without following a link or
// triggering an automount; false when it cannot be looked at.
bool WalkEntryStatus(const WalkDirectory& directory, const std::string& name, EntryKind& kind,
                     uint64_t& device);

// The identity of a named file, through symbolic links (stat).
bool IdentityOfPath(std::string_view name, FileIdentity& id);
// The name itself (lstat): a regular file, and its permission bits.
bool RegularFileModeOf(std::string_view name, unsigned& permissions);
// Reads a small file of the system that may not say its size (such as
// /proc/self/mounts) whole into `text`; false when it cannot be opened.
bool ReadSystemFile(std::string_view name, std::string& text);

}  // namespace qs
