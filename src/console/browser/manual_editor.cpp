/*
 * Lets the user walk through the chain heads of the index and change chains by single keys. Run
 * counts the heads, shows the selected one with ShowEntry and carries out a command, which changes
 * records through the callbacks in ManualEditorIo. A command that alters the set of heads either
 * corrects the count itself or sets st.redraw, which sends Run back to CountEntries. Errors travel
 * through the screen's abort cell: once it is nonzero the loops over records stop and Run returns
 * Error.
 */
#include "console/browser/manual_editor.h"

#include <string>
#include <vector>

#include "console/progress_screen.h"

namespace qs {

namespace {

constexpr uint8_t kFrame = 0x1F;  // white on blue: frames and labels
constexpr uint8_t kFocus = 0x1E;  // yellow on blue: the entry in focus
constexpr uint8_t kErrDatabase = 103;

// A screen without an abort cell counts as not failed.
bool Failed(const Screen& s) { return s.abort != nullptr && s.abort->load() != 0; }

bool IsHead(const PartRecord& r) { return (r.marks & (MarkSuccessor | MarkDeleted)) == 0; }

// Values start in column 13, so 66 characters end in column 78, just before the frame in column
// 79.
std::string Field66(const std::string& text) { return text.substr(0, std::min<size_t>(text.size(), 66)); }

std::string Number4(uint16_t value) { return value == NoNumber ? "   -" : RightNumber(value, 4); }

// The three texts with a mark are nine characters wide, which keeps "begin" and "end" in the same
// columns from entry to entry.
std::string MarkText(uint8_t marks) {
  const bool begin = marks & MarkBegin, end = marks & MarkEnd;
  if (begin && end) return "begin/end";
  if (begin) return "begin    ";
  if (end) return "      end";
  return "-";
}

// The name of a coding type as the panel shows it.
const char* CodingName(uint8_t coding_type) {
  switch (coding_type) {
    case 1: return "UUENCODE";
    case 2: return "XXENCODE";
    case 3: return "UU/XX";
    case 4: return "BASE64";
    case 8: return "BinHex";
    default: return "?";
  }
}

// One full row of 80 cells: 78 line cells between the two end pieces that join the side frames.
std::string Separator() { return "\xC3" + RepeatChar(0xC4, 78) + "\xB4"; }

// The browser's state and commands. st.selected is a record number while st.position is its rank
// among the heads, so whatever moves one must move the other or ask for a recount through
// st.redraw.
struct Editor {
  Screen& s;
  Database& db;
  const ManualEditorIo& io;
  ManualEditorState st;

  int32_t Last() const { return db.last_record; }
  bool Ok() const { return !Failed(s); }
  // Ok() turns false through the abort cell that set_error writes, which is how the callers' loops
  // learn of it.
  void Error() { io.set_error(kErrDatabase); }

  void DrawMain() {
    for (int row = 1; row < 24; ++row) WriteAt(s, 0, row, kFrame, "\xB3" + Blanks(78) + "\xB3");
    WriteAt(s, 18, 0, kFrame, " QorvSift/2 1.24e - Manual File Creation ");
    WriteAt(s, 0, 19, kFrame, Separator());
    WriteAt(s, 6, 20, kFrame, "key commands:     cursor keys to select    (ESC) to quit");
    WriteAt(s, 24, 21, kFrame, "(E)xtract                e(X)tract all");
    WriteAt(s, 24, 22, kFrame, "de(L)ete                 delete (A)ll");
    WriteAt(s, 24, 23, kFrame, "li(N)k entrys            di(S)solve link");
  }

  // Counts the heads; keeps the shown entry when it is still a head, else
  // takes the next one. False when there is none.
  bool CountEntries() {
    ShowBusy(s, "");
    std::vector<int32_t> heads;
    // A full pass over the index, successors and deleted records included, because only the marks
    // tell which records are heads.
    for (int32_t i = 1; i <= Last() && Ok(); ++i) {
      PartRecord r;
      if (!io.read(i, r)) break;
      if (IsHead(r)) heads.push_back(i);
      UpdateBusyBar(s, Last(), i);
    }
    CloseWindow(s);
    st.entry_count = static_cast<int32_t>(heads.size());
    if (!Ok() || heads.empty()) return false;
    // Finds the first head not below the old selection. With heads 3 and 9, a selection of 7 moves
    // to 9 at position 2, and 12 wraps to 3 at position 1. The initial selection 0 gives the first
    // head.
    size_t k = 0;
    while (k < heads.size() && heads[k] < st.selected) ++k;
    if (k == heads.size()) k = 0;  // past the last head: the first one
    st.selected = heads[k];
    st.position = static_cast<int32_t>(k) + 1;
    return true;
  }

  // Moves to the next (step +1) or previous (-1) head, cyclically, never onto
  // the anchor. More steps than records mean there is no head: 103.
  void Move(int step) {
    // The second pass is needed only when the first lands on the anchor. With heads 3, 7 and 9,
    // anchor 7 and selection 3, a step forward stops at 7, then goes on to 9, and position runs
    // from 1 over 2 to 3.
    for (int pass = 0; pass < 2 && Ok(); ++pass) {
      int32_t steps = 0;
      for (;;) {
        st.selected += step;
        if (st.selected > Last()) st.selected = 1;
        if (st.selected < 1) st.selected = Last();
        // Last() steps visit each record once and end on the starting one, so a single head finds
        // itself again without an error.
        if (++steps > Last()) {
          Error();
          return;
        }
        PartRecord r;
        if (!io.read(st.selected, r)) return;
        if (IsHead(r)) break;
      }
      // Moves once per head found, not per record passed, and wraps at entry_count as selected
      // wraps at Last().
      st.position += step;
      if (st.position > st.entry_count) st.position = 1;
      if (st.position < 1) st.position = st.entry_count;
      if (st.selected != st.anchor || st.anchor == 0) return;
    }
  }
  void NextEntry() { Move(+1); }
  void PreviousEntry() { Move(-1); }

  // The next entry of a chain; false at its end. A link outside the index or
  // a walk longer than the index (a loop) is an inconsistent database.
  bool Follow(int32_t next, int32_t& steps) {
    // The caller starts steps at 0 and hands the same counter in for the whole walk. The range is
    // tested first, so only a valid link is counted; in an index of 3 records the fourth link
    // followed raises the error.
    if (next == 0) return false;
    if (next < 1 || next > Last() || ++steps > Last()) {
      Error();
      return false;
    }
    return true;
  }

  // LiveBytes falls by the entry's size exactly when it gets the mark.
  void MarkEntryDeleted(int32_t n, PartRecord& r) {
    // Leaving early keeps live_bytes from falling twice for one record, which matters to DeleteAll
    // as it also visits records deleted before.
    if ((r.marks & MarkDeleted) != 0) return;
    r.marks |= MarkDeleted;
    db.live_bytes -= r.data_size;
    io.write(n, r);
  }

  // Marks the records of the selected chain and then corrects the count and the selection itself,
  // so Run can go on without a recount.
  void DeleteChain() {
    ShowBusy(s, "deleting");
    int32_t n = st.selected, steps = 0;
    while (Ok()) {
      PartRecord r;
      if (!io.read(n, r)) break;
      MarkEntryDeleted(n, r);
      // The end mark stops the walk even when next still holds a number.
      if ((r.marks & MarkChainEnd) != 0 || !Follow(r.next, steps)) break;
      n = r.next;
    }
    if (Ok()) {
      if (st.entry_count > 1) {
        st.entry_count -= 1;
        // With heads 3, 7 and 9, deleting 7 at position 2 leaves a count of 2 and position 1;
        // NextEntry then selects 9 at position 2. Deleting 9 instead wraps to 3 at position 1.
        st.position -= 1;  // the next head takes the place of the deleted one
        NextEntry();
      } else {
        // No head is left to move to, and Move would report that as error 103.
        st.leave = true;
      }
    }
    CloseWindow(s);
  }

  // Goes by record number instead of following links, so damaged chains are deleted as well.
  void DeleteAll() {
    ShowBusy(s, "deleting");
    for (int32_t i = 1; i <= Last() && Ok(); ++i) {
      PartRecord r;
      if (!io.read(i, r)) break;
      MarkEntryDeleted(i, r);
      UpdateBusyBar(s, Last(), i);
    }
    CloseWindow(s);
    st.leave = true;
  }

  // Waits for one of the four accepted keys; J and Y mean yes, N and Escape mean no.
  bool AskSure() {
    OpenWindow(s, 16, 3, 0x4F, kFrameDouble);
    WriteAt(s, 2, 1, 0x4F, "Sure (Y/N) ?");
    uint8_t answer = 0;
    for (;;) {
      const uint8_t c = ReadKey(s);
      answer = UpperByte(c);
      if (answer == 'J' || answer == 'Y' || answer == 'N' || answer == 0x1B) break;
    }
    CloseWindow(s);
    return answer == 'J' || answer == 'Y';
  }

  // Changes only a to z; other byte values, such as Escape, pass through as they are.
  static uint8_t UpperByte(uint8_t c) { return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 'a' + 'A') : c; }

  // Appends the candidate's chain behind the last entry of the anchor's.
  void Link(int32_t anchor, int32_t candidate) {
    // Walks to the tail first and reads the candidate before the first write, so a failed read up
    // to there changes nothing. Linking 9->10 to 3->5 marks 9 as a successor and sets the link in
    // 5, giving 3->5->9->10. The candidate's own end mark stays valid, since its last entry is now
    // the end of the whole chain.
    PartRecord tail;
    int32_t n = anchor, steps = 0;
    if (!io.read(n, tail)) return;
    while (tail.next != 0 && Ok()) {
      if (tail.next == candidate) return;  // already in this chain: linking would close a loop
      if (!Follow(tail.next, steps)) return;
      n = tail.next;
      if (!io.read(n, tail)) return;
    }
    // The walk returns before it could step onto the candidate, so equality here means that anchor
    // and candidate are the same record.
    if (!Ok() || n == candidate) return;
    PartRecord c;
    if (!io.read(candidate, c)) return;
    c.marks |= MarkSuccessor;
    io.write(candidate, c);
    tail.next = candidate;
    tail.marks &= static_cast<uint8_t>(~MarkChainEnd);  // the chain goes on behind it now
    io.write(n, tail);
    // Read again because the anchor may itself be the tail just written; an older copy would wipe
    // out the new link.
    PartRecord head;
    if (!io.read(anchor, head)) return;
    head.marks &= static_cast<uint8_t>(~(MarkComplete | MarkFileReady));  // to be judged anew
    io.write(anchor, head);
  }

  // Shows the anchor in rows 1 to 10 and the candidate in rows 12 to 21, then lets the user browse
  // candidates. The key menu is overwritten for this, so DrawMain restores it at the end.
  void LinkEntries() {
    ShowEntry(s, db, io, kFrame, 1, st.selected, st.entry_count, st.position);
    for (int row = 20; row <= 23; ++row) WriteAt(s, 1, row, kFocus, Blanks(78));
    // The second panel runs across the old separator row, so its end pieces become plain side
    // frames again.
    WriteAt(s, 0, 19, kFrame, "\xB3");
    WriteAt(s, 79, 19, kFrame, "\xB3");
    WriteAt(s, 0, 11, kFrame, Separator());
    WriteAt(s, 0, 22, kFrame, Separator());
    WriteAt(s, 18, 11, kFrame, " select entry you want to link to above one: ");
    WriteAt(s, 12, 23, kFrame, "cursor keys to select, (RETURN) to confirm, (ESC) to quit");
    // Set before NextEntry, because Move skips the anchor only once it is known.
    st.anchor = st.selected;
    NextEntry();
    uint16_t code = 0;
    while (Ok()) {
      ShowEntry(s, db, io, kFocus, 12, st.selected, st.entry_count, st.position);
      if (!Ok()) break;
      for (;;) {
        code = ReadKeyRecord(s).code;
        if (code == kKeyEsc || code == kKeyEnter || code == kKeyUp || code == kKeyDown ||
            code == kKeyLeft || code == kKeyRight)
          break;
      }
      if (code == kKeyEsc || code == kKeyEnter) break;
      if (code == kKeyUp || code == kKeyLeft) PreviousEntry();
      if (code == kKeyDown || code == kKeyRight) NextEntry();
    }
    if (Ok() && code == kKeyEnter) {
      // Makes Run recount and return here with the same anchor, so that several chains can be
      // linked in a row.
      st.redraw = 2;
      Link(st.anchor, st.selected);
    } else {
      st.redraw = 1;
    }
    // The candidate may no longer be a head, so the selection returns to the anchor; clearing the
    // anchor lets Move stop on it again.
    st.selected = st.anchor;
    st.anchor = 0;
    DrawMain();
  }

  void DissolveChain() {
    ShowBusy(s, "");
    int32_t n = st.selected, steps = 0;
    while (Ok()) {
      PartRecord r;
      if (!io.read(n, r)) break;
      // Saved before the link is cleared, as the walk still needs it.
      const int32_t next = r.next;
      // Without MarkSuccessor each visited record that is not deleted counts as a head: 3->5->9
      // becomes the three entries 3, 5 and 9.
      r.marks &= static_cast<uint8_t>(~(MarkComplete | MarkChainEnd | MarkFileReady | MarkSuccessor));
      r.next = 0;
      io.write(n, r);
      if (!Follow(next, steps)) break;
      n = next;
    }
    CloseWindow(s);
    st.redraw = 1;
  }

  void Extract(bool all) {
    CreationWindow window;
    OpenCreationWindow(s, window);
    if (!all) {
      io.create_file(st.selected, window);
    } else {
      // Taken once at the start. Beginning at position 2 of 3, the order is 2, 3, 1, so the walk
      // need not start at the first head.
      const int32_t count = st.entry_count;
      for (int32_t i = 1; i <= count && Ok(); ++i) {
        UpdateCreationBar(s, window, count, i);
        io.create_file(st.selected, window);
        // Not done after the last file: if the written chains have all left the heads, Move would
        // find none and set error 103.
        if (i < count) NextEntry();
      }
    }
    WaitCreationKey(s, window);
    CloseCreationWindow(s, window);
    st.redraw = 1;  // written chains are gone from the heads
  }

  // The outer loop recounts the heads, the inner one handles commands until one sets st.redraw,
  // asks to leave or fails.
  EditorEnd Run() {
    OpenWindow(s, 80, 25, kFrame, kFrameSingle);
    DrawMain();
    st = ManualEditorState{};
    EditorEnd end = EditorEnd::Left;
    while (Ok() && !st.leave) {
      if (!CountEntries()) {
        // Reached when a recount finds no head. Deleting the last chain sets st.leave instead and
        // ends with Left.
        if (Ok()) end = EditorEnd::NoEntries;
        break;
      }
      uint16_t code = 0;
      do {
        ShowEntry(s, db, io, kFocus, 1, st.selected, st.entry_count, st.position);
        if (!Ok()) break;
        uint8_t letter = 0;
        if (st.redraw == 2) {
          // Stands in for a pressed N after a confirmed link, so linking continues without a key.
          letter = 'N';
        } else {
          for (;;) {
            KeyRecord key = ReadKeyRecord(s);
            code = key.code;
            // A character of 0 or 0xE0 carries no letter, so only the key's code is looked at;
            // otherwise a cursor key could pass for a command.
            letter = key.character == 0 || key.character == 0xE0 ? 0 : key.upper;
            if (code == kKeyEsc || code == kKeyUp || code == kKeyDown || code == kKeyLeft ||
                code == kKeyRight)
              break;
            if (letter != 0 && std::string_view("EXLANS").find(static_cast<char>(letter)) != std::string_view::npos)
              break;
          }
          if (code == kKeyEsc) letter = 0;
        }
        // Cleared before the command runs, so that a request the command makes survives until the
        // loop condition.
        st.redraw = 0;
        if (code == kKeyEsc && letter == 0) {
          st.leave = true;
        } else if (letter == 0) {
          if (code == kKeyUp || code == kKeyLeft) PreviousEntry();
          if (code == kKeyDown || code == kKeyRight) NextEntry();
        } else {
          switch (letter) {
            case 'E': Extract(false); break;
            case 'X': Extract(true); break;
            case 'L': DeleteChain(); break;
            case 'A':
              if (AskSure()) DeleteAll();
              break;
            case 'N':
              // Also ends repeated linking: once two last heads are joined, the N that stands in
              // for a key does nothing and normal browsing resumes.
              if (st.entry_count > 1) LinkEntries();
              break;
            case 'S': DissolveChain(); break;
          }
        }
        code = 0;
        if (io.flush) io.flush();
      } while (Ok() && !st.leave && st.redraw == 0);
    }
    // An error overrides whatever end was noted before.
    if (!Ok()) end = EditorEnd::Error;
    CloseWindow(s);
    return end;
  }
};

}  // namespace

void ShowEntry(Screen& s, Database& db, const ManualEditorIo& io, uint8_t a, int r, int32_t n,
               int32_t count, int32_t position) {
  // Clears the ten rows first, since shorter values would leave remains of the previous entry
  // behind.
  for (int row = r; row <= r + 9; ++row) WriteAt(s, 1, row, kFrame, Blanks(78));
  WriteAt(s, 2, r, kFrame, "entry        of");
  WriteAt(s, 2, r + 1, kFrame, "filename: ");
  WriteAt(s, 2, r + 2, kFrame, "area:");
  WriteAt(s, 2, r + 3, kFrame, "subject:");
  WriteAt(s, 2, r + 4, kFrame, "P-mark:");
  WriteAt(s, 2, r + 5, kFrame, "S-mark:");
  WriteAt(s, 2, r + 6, kFrame, "code type:         , size: ");
  WriteAt(s, 2, r + 7, kFrame, "begin at part:     , split part:    , mark:");
  WriteAt(s, 2, r + 9, kFrame, "number of linked entrys:");
  PartRecord rec;
  // After a failed read the panel keeps its labels but shows no values.
  if (Failed(s) || !io.read(n, rec)) return;
  WriteAt(s, 10, r, a, RightNumber(position, 4));
  WriteAt(s, 19, r, a, RightNumber(count, 4));
  // Bytes from mail go into the cells as they are: every byte is one cell and
  // shows as its code page 437 glyph, control bytes included.
  WriteAt(s, 13, r + 1, a, Field66(rec.file_name));
  WriteAt(s, 13, r + 2, a, Field66(rec.area));
  WriteAt(s, 13, r + 3, a, Field66(rec.subject));
  WriteAt(s, 13, r + 4, a, Field66(rec.part_mark));
  WriteAt(s, 13, r + 5, a, Field66(rec.split_mark));
  WriteAt(s, 13, r + 6, a, CodingName(rec.coding_type));
  WriteAt(s, 29, r + 6, a, RightNumber(rec.data_size, 7));
  WriteAt(s, 17, r + 7, a, Number4(rec.part_number));
  WriteAt(s, 34, r + 7, a, Number4(rec.split_number));
  WriteAt(s, 52, r + 7, a, MarkText(rec.marks));

  ShowBusy(s, "");
  // linked counts successors only, while total includes the head: a head of 100 bytes with
  // successors of 200 and 50 shows 2 linked entries and a size of 350.
  int32_t linked = 0, steps = 0;
  int64_t total = rec.data_size;
  PartRecord last = rec;
  int32_t next = rec.next;
  while (next != 0 && !Failed(s)) {
    if (next < 1 || next > db.last_record || ++steps > db.last_record) {
      io.set_error(kErrDatabase);  // a link outside the index, or a loop
      break;
    }
    // Reading into last leaves the final entry of the chain there for the "end at" row.
    if (!io.read(next, last)) break;
    ++linked;
    total += last.data_size;
    next = last.next;
  }
  CloseWindow(s);
  WriteAt(s, 32, r + 9, a, RightNumber(linked, 4));
  if (linked > 0) {
    WriteAt(s, 2, r + 8, kFrame, "end at   part:     , split part:    , mark:");
    WriteAt(s, 36, r + 9, kFrame, ", total size:");
    WriteAt(s, 17, r + 8, a, Number4(last.part_number));
    WriteAt(s, 34, r + 8, a, Number4(last.split_number));
    WriteAt(s, 52, r + 8, a, MarkText(last.marks));
    WriteAt(s, 50, r + 9, a, RightNumber(total, 7));
  }
}

EditorEnd ManualEditor(Screen& screen, Database& db, const ManualEditorIo& io) {
  Editor editor{screen, db, io, {}};
  return editor.Run();
}

}  // namespace qs
