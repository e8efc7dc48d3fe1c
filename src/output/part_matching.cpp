// The analysis stage: links stored parts into chains through their Next
// fields and marks complete chains. Six passes over the index, in order:
//   1. split pieces by split mark, searched over the whole index;
//   2. split pieces in the following record; end parts close their chain;
//   3. split pieces with an equal part number, searched over the whole index;
//   4. the next part number in the record after the chain's tail;
//   5. the next part number anywhere;
//   6. completeness, and the chain's dates carried to its newest part.
// Deleted entries take part in nothing; no link ever closes a loop.
#include <algorithm>
#include <vector>

#include "console/progress_screen.h"
#include "console/screen.h"
#include "database/coding_type.h"
#include "database/database.h"
#include "database/record_access.h"
#include "logs/log_file.h"
#include "output/file_creation.h"
#include "output/part_matching.h"
#include "output/output_context.h"

namespace qs {

namespace {

struct Analysis {
  const OutputContext& context;
  bool force;
  int32_t last;

  int32_t Next(int32_t k) const { return k >= last ? 1 : k + 1; }

  bool Read(int32_t n, PartRecord& record) { return ReadPartRecord(context, n, record); }
  void Write(int32_t n, const PartRecord& record) { WritePartRecord(context, n, record); }

  bool MayContinue(const PartRecord& a) const {
    return a.next == 0 && !(a.marks & MarkChainEnd) && (!(a.marks & MarkEnd) || force);
  }

  bool PartsMatch(const PartRecord& a, const PartRecord& b) const {
    size_t common = std::min(a.part_mark.size(), b.part_mark.size());
    if (a.part_mark.compare(0, common, b.part_mark, 0, common) != 0) return false;
    if (a.area != b.area || a.coding_type != b.coding_type) return false;
    if ((b.marks & MarkBegin) && !force) return false;
    if (b.marks & MarkSuccessor) return false;
    return !(b.marks & MarkDeleted);
  }

  // The chain from `n` along Next (at most LastRecord entries). A reference
  // outside the index or back into the chain is cut at the entry that holds
  // it and logged.
  std::vector<int32_t> Chain(int32_t n) {
    std::vector<int32_t> chain;
    while (n != 0 && context.error.Ok()) {
      PartRecord record;
      if (!Read(n, record)) break;
      chain.push_back(n);
      if (record.next == 0) break;
      bool bad = record.next < 1 || record.next > last ||
                 std::find(chain.begin(), chain.end(), record.next) != chain.end() ||
                 static_cast<int32_t>(chain.size()) >= last;
      if (bad) {
        record.next = 0;
        record.marks &= static_cast<uint8_t>(~(MarkChainEnd | MarkFileReady | MarkComplete));
        Write(n, record);
        WriteLog(context.log, kLogAlways, "invalid reference in database fixed (" + std::to_string(n) + ")");
        break;
      }
      n = record.next;
    }
    return chain;
  }

  // Links record i (A) to record j (B) unless that would close a loop.
  bool Link(int32_t i, PartRecord& a, int32_t j, PartRecord& b) {
    if (i == j) return false;
    std::vector<int32_t> from_b = Chain(j);
    if (std::find(from_b.begin(), from_b.end(), i) != from_b.end()) return false;
    a.next = j;
    Write(i, a);
    b.marks |= MarkSuccessor;
    Write(j, b);
    return true;
  }

  // Searches j = next(start) ... cyclically (or only next(start)) for the first
  // record that `matches`; returns its number or 0.
  template <typename Match>
  int32_t Search(int32_t start, bool cyclic, PartRecord& b, Match matches) {
    for (int32_t j = Next(start);; j = Next(j)) {
      if (j == start || !context.error.Ok()) return 0;
      if (!Read(j, b)) return 0;
      if (!(b.marks & MarkDeleted) && matches(j, b)) return j;
      if (!cyclic) return 0;
    }
  }

  void Pass1(int32_t i, PartRecord& a) {
    if (!MayContinue(a) || !(a.split_number < a.split_total) || a.split_mark.empty()) return;
    PartRecord b;
    int32_t j = Search(i, true, b, [&](int32_t, const PartRecord& c) {
      return c.area == a.area && c.coding_type == a.coding_type && (!(c.marks & MarkBegin) || force) &&
             !(c.marks & MarkSuccessor) && c.split_number == a.split_number + 1 && c.split_mark == a.split_mark;
    });
    if (j) Link(i, a, j, b);
  }

  void Pass2(int32_t i, PartRecord& a) {
    if (a.next != 0 || (a.marks & MarkChainEnd)) return;
    if ((a.marks & MarkEnd) && !force) {
      a.marks |= MarkChainEnd;
      Write(i, a);
      return;
    }
    if (!(a.split_number < a.split_total)) return;
    PartRecord b;
    int32_t j = Search(i, false, b, [&](int32_t, const PartRecord& c) {
      return PartsMatch(a, c) && c.split_number == a.split_number + 1 &&
             (c.part_number == a.part_number || c.part_number == kNoNumber || a.part_number == kNoNumber);
    });
    if (j) Link(i, a, j, b);
  }

  void Pass3(int32_t i, PartRecord& a) {
    if (!MayContinue(a) || !(a.split_number < a.split_total)) return;
    PartRecord b;
    int32_t j = Search(i, true, b, [&](int32_t, const PartRecord& c) {
      return PartsMatch(a, c) && c.split_number == a.split_number + 1 && c.part_number == a.part_number;
    });
    if (j) Link(i, a, j, b);
  }

  // Passes 4 and 5: returns true when the chain grew (the same head is then
  // examined again).
  bool PassParts(int32_t i, PartRecord& a, bool cyclic) {
    if ((a.marks & (MarkChainEnd | MarkSuccessor)) || ((a.marks & MarkEnd) && !force)) return false;
    if (!(a.part_number < a.part_total)) return false;
    std::vector<int32_t> chain = Chain(i);
    if (chain.empty()) return false;
    int32_t tail = chain.back();
    PartRecord t;
    uint16_t p = a.part_number;
    for (int32_t n : chain) {
      if (!Read(n, t)) return false;
      if (t.part_number != kNoNumber) p = t.part_number;
    }
    // t is the tail now.
    if (t.next != 0 || (t.marks & MarkChainEnd)) return false;
    PartRecord b;
    int32_t j = Search(tail, cyclic, b, [&](int32_t n, const PartRecord& c) {
      return PartsMatch(a, c) && c.split_number == 1 && c.part_number == p + 1 &&
             std::find(chain.begin(), chain.end(), n) == chain.end();
    });
    if (!j) return false;
    t.next = j;
    Write(tail, t);
    b.marks |= MarkSuccessor;
    Write(j, b);
    return true;
  }

  // A BASE64 block carries no end mark of its own when its last line is a
  // full line without padding (the file size is a multiple of the line's
  // bytes): it simply stops at the end of its MIME body. A chain that starts
  // with a MIME header and holds every part and split piece its numbers
  // announce is then the whole file.
  static bool Base64PostingWhole(const PartRecord& head, const PartRecord& tail, size_t length) {
    if (tail.next != 0) return false;
    bool parts_known = head.part_total != kNoNumber;
    bool splits_known = tail.split_total != kNoNumber;
    if (!parts_known && !splits_known) return length == 1;
    if (parts_known && (head.part_number != 1 || tail.part_number != head.part_total)) return false;
    if (splits_known && tail.split_number != tail.split_total) return false;
    if (!splits_known && tail.split_number != 1) return false;
    return true;
  }

  // A head that announces a total m (part n of m) heads a whole file only
  // when its chain holds part m: an end seen in an earlier piece is no end.
  bool HoldsAnnouncedLast(const PartRecord& head, const std::vector<int32_t>& walked) {
    if (head.part_total == kNoNumber) return true;
    for (int32_t n : walked) {
      PartRecord entry;
      if (!Read(n, entry)) return false;
      if (entry.part_number == head.part_total) return true;
    }
    return false;
  }

  void Pass6(int32_t i, PartRecord& a) {
    if (a.marks & (MarkFileReady | MarkSuccessor)) return;
    uint8_t base64_header = context.log.settings.USEBASE64HEADER;
    bool base64 = a.coding_type == CodingByte(CodingType::Base64);
    bool may_head = (a.marks & MarkBegin) || (base64 && base64_header == kBase64HeaderNo) ||
                    (base64 && base64_header == kBase64HeaderAuto && a.split_number == 1 &&
                     (a.part_number == 1 || a.part_total == kNoNumber));
    if (!may_head) return;
    std::vector<int32_t> chain = Chain(i);
    RecordDate newest = a.date;
    bool complete = false;
    bool broken = false;
    std::vector<int32_t> walked;
    PartRecord e;  // the last entry walked
    for (int32_t n : chain) {
      if (!Read(n, e)) return;
      if (e.marks & MarkDeleted) {
        broken = true;
        break;
      }
      walked.push_back(n);
      if (DayNumber(e.date) > DayNumber(newest)) newest = e.date;
      if (force) {
        complete = e.next == 0 && (e.marks & MarkEnd);
      } else if (e.marks & MarkChainEnd) {
        complete = true;
        break;
      }
    }
    if (broken) complete = false;
    if (base64 && base64_header == kBase64HeaderNo && !broken) complete = true;
    if (!complete && !broken && !force && base64 && (a.marks & MarkBegin) && !walked.empty()) {
      complete = Base64PostingWhole(a, e, walked.size());
    }
    if (complete && !force && !HoldsAnnouncedLast(a, walked)) complete = false;
    if (complete) {
      a.marks |= MarkComplete | MarkFileReady;
      Write(i, a);
    }
    if (newest.day != a.date.day || newest.month != a.date.month || newest.year != a.date.year) {
      for (int32_t n : walked) {
        PartRecord entry;
        if (!Read(n, entry)) return;
        entry.date = newest;
        Write(n, entry);
      }
    }
  }
};

}  // namespace

void AnalyseDatabase(const OutputContext& context) {
  int32_t last = context.db.last_record;
  if (last <= 0) return;
  if (!context.manual && context.stats.messages_decoded == 0 && !context.x_given) return;
  Analysis an{context, context.log.settings.FORCEFILEJOINING, last};
  ShowBusy(context.screen, "analysing database");
  // The bar's scale is five passes; it stays full during the sixth.
  const int64_t scale = int64_t{5} * last;
  const int64_t step = int64_t{last} * 6 / 100;
  int64_t counter = 0, position = 0;
  for (int pass = 1; pass <= 6 && context.error.Ok(); ++pass) {
    for (int32_t i = 1; i <= last && context.error.Ok(); ++i) {
      if (step > 0 && ++counter >= step) {
        position += counter;
        counter = 0;
        UpdateBusyBar(context.screen, scale, position);
      }
      PartRecord a;
      if (!an.Read(i, a)) break;
      if (a.marks & MarkDeleted) continue;
      switch (pass) {
        case 1: an.Pass1(i, a); break;
        case 2: an.Pass2(i, a); break;
        case 3: an.Pass3(i, a); break;
        case 4:
        case 5:
          while (an.PassParts(i, a, pass == 5) && context.error.Ok()) {
            if (!an.Read(i, a)) break;
          }
          break;
        case 6: an.Pass6(i, a); break;
      }
    }
  }
  CloseWindow(context.screen);
}

}  // namespace qs
