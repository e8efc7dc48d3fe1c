// The database browser of the manual mode: shows the chain heads one by one
// and lets the user write a file out of a chain (also an incomplete one),
// delete chains, link two chains and dissolve a chain into single entries.
// Every change goes into the index at once through the record access the
// caller hands in.
#pragma once
#include <cstdint>
#include <functional>

#include "console/creation_window.h"
#include "console/screen.h"
#include "database/database.h"

namespace qs {

// What the browser needs from the run: record access and file creation. The
// error code is the screen's abort cell: record access that fails sets it and
// every loop of the browser ends.
struct ManualEditorIo {
  std::function<bool(int32_t n, PartRecord& record)> read;  // false: error set
  std::function<void(int32_t n, const PartRecord& record)> write;
  // Writes the file of the chain at `head` into EXTRACTBADPATH, showing it in `window`.
  std::function<void(int32_t head, CreationWindow& window)> create_file;
  // Called after every command: written records go to the index file.
  std::function<void()> flush;
  // Sets the error code (103 when the database is inconsistent).
  std::function<void(uint8_t code)> set_error;
};

struct ManualEditorState {
  int32_t selected = 0;     // record number of the entry shown
  int32_t anchor = 0;       // while linking: the entry that gets a successor
  int32_t entry_count = 0;  // heads: entries without MarkSuccessor and MarkDeleted
  int32_t position = 0;     // number of the shown head among them
  uint8_t redraw = 0;       // 1 recount, 2 recount and link again
  bool leave = false;
};

enum class EditorEnd { Left, NoEntries, Error };

// Runs the browser in its own whole-screen window until ESC, an error, or
// nothing is left to show. `db` gives LastRecord and LiveBytes.
EditorEnd ManualEditor(Screen& screen, Database& db, const ManualEditorIo& io);

// The entry panel: ten rows from `top`, values in `attr`.
void ShowEntry(Screen& screen, Database& db, const ManualEditorIo& io, uint8_t attr, int top,
               int32_t n, int32_t count, int32_t position);

}  // namespace qs
