// Database maintenance: the decision at every close whether to compress, the
// compression of the index alone or of index and data (dropping deleted and
// expired entries), the repair of Next links after renumbering, the check of a
// database whose files are shorter than their header says (stage CmdVerify and
// the repair OpenDatabase starts), and the end-of-run report at the last close.
//
// A new pair replaces the old one atomically: both are written completely under
// QORVSIFT.ID_ / QORVSIFT.DA_, synced, and renamed index first, data second.
// RecoverInterruptedCompression finishes or discards a swap a killed run left.
//
// How CloseDatabase uses it:
//   step 4:  int level = ChooseMaintenance(context); RunMaintenance(context, level);
//   step 7:  FinishMaintenance(context, header, level);   // header read in step 5
//   step 10: RebuildAfterCompression(context, level);     // after the files are closed
#pragma once
#include <cstdint>
#include <string>

namespace qs {

struct DatabaseContext;
struct IndexHeader;
struct PartRecord;
struct RecordDate;

inline constexpr int kMaintainNone = 0;
inline constexpr int kMaintainIndex = 1;
inline constexpr int kMaintainAll = 2;

// An entry is expired when its age in days (either direction) is DELDAYS or
// more; live when it is neither deleted nor expired.
bool EntryExpired(const PartRecord& record, const RecordDate& today, int deldays);
bool EntryLive(const PartRecord& record, const RecordDate& today, int deldays);

// 0 none, 1 index, 2 index and data (after the window was written back and
// the index cut after LastRecord).
int ChooseMaintenance(const DatabaseContext& context);
// Opens the busy box and runs the compression of that level. The box stays
// open until FinishMaintenance.
void RunMaintenance(const DatabaseContext& context, int level);
// Closes the busy box; then the run's reports (Database::reports): the memory
// use after a normal close, the end-of-run report at the last close (it may
// update the lifetime counters in `header`).
void FinishMaintenance(const DatabaseContext& context, IndexHeader& header, int level);
// After a compression (check mode 0): reopen, RestoreReferences, close again.
void RebuildAfterCompression(const DatabaseContext& context, int level);

// Rewrite the files; called from RunMaintenance.
void CompressIndex(const DatabaseContext& context);
void CompressDatabase(const DatabaseContext& context);

// Maps Next links from old to new record numbers (by PreviousNumber); links
// that point to no entry or close a loop are cleared and logged.
void RestoreReferences(const DatabaseContext& context);

// Stage CmdVerify, and the repair OpenDatabase starts when a file is shorter
// than the header says.
void CheckDatabase(const DatabaseContext& context);

// Called by OpenDatabase under the directory lock, before the files are opened:
// QORVSIFT.DA_ without QORVSIFT.ID_ means the new index is already in place,
// so the data file is renamed too; otherwise leftover temporary files go.
void RecoverInterruptedCompression(const std::string& database_path);

}  // namespace qs
