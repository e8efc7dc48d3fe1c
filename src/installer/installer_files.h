// Whole-file reading and replacing for the installer: every file it changes
// (QORVSIFT.INI, a box configuration, a call script, an installed program) is
// written completely under a temporary name, synced, and renamed over the old
// one in one step, so that an old file is never lost half-way.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "system/io_status.h"

namespace qs {

// The temporary name the installer writes under, in the target's directory.
inline constexpr const char* kInstallerTempName = "QORVSIFT.TMP";

// Reads a regular file whole; fails for files larger than max_size.
IoStatus ReadTextFile(std::string_view path, std::string& text, size_t max_size = 1 << 20);

// Writes `text` to directory-of(target) + "QORVSIFT.TMP", syncs it, gives it
// `permissions` (or the old file's permission bits when keep_old_mode is set
// and the target exists) and renames it over `target`. On any failure the
// temporary file is removed and the target is untouched.
IoStatus ReplaceWithText(std::string_view target, std::string_view text, unsigned permissions,
                         bool keep_old_mode = true);

// Copies `from` to `to` through the temporary name: same bytes, same
// permission bits, same modification time; `to` is replaced in one rename.
// A copy of a file onto itself is skipped (success).
IoStatus CopyFileReplacing(std::string_view from, std::string_view to);

}  // namespace qs
