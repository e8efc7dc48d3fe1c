// ScanLine throughput on coded lines (UUENCODE, XXENCODE, BASE64) and on
// plain prose, against a real part database in a temporary directory.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "database/part_writer.h"
#include "database/record_access.h"
#include "decode/block_scanner.h"
#include "run/session.h"
#include "system/buffered_files.h"

namespace qs {
namespace {

// A linear congruential generator: one seed always gives the same bytes, so runs compare like with
// like. The top byte is used because the low bits of such a generator repeat after short periods.
std::string Bytes(size_t count, uint32_t seed) {
  std::string out(count, '\0');
  uint32_t x = seed;
  for (auto& c : out) {
    x = x * 1664525u + 1013904223u;
    c = static_cast<char>(x >> 24);
  }
  return out;
}

const char kXx[] = "+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
const char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Codes 45 bytes a line: a count character, then four characters for every three bytes, 61 in a
// full line. The count 45 becomes 'M' in UUENCODE (45 + 32 = 77) and 'h' in XXENCODE (kXx[45]).
std::vector<std::string> CountedLines(const std::string& data, bool xx) {
  // The UUENCODE branch does not mask v, so v must be 0 to 63; zero becomes a backquote, which
  // keeps spaces out of the lines.
  auto ch = [xx](unsigned v) { return xx ? kXx[v & 63] : (v == 0 ? '`' : static_cast<char>(v + 0x20)); };
  std::vector<std::string> lines;
  for (size_t i = 0; i < data.size(); i += 45) {
    const size_t n = std::min<size_t>(45, data.size() - i);
    std::string line(1, ch(static_cast<unsigned>(n)));
    for (size_t j = 0; j < n; j += 3) {
      unsigned b0 = static_cast<uint8_t>(data[i + j]);
      // A short last group is filled up with zero bytes; the count character tells how many are
      // real.
      unsigned b1 = j + 1 < n ? static_cast<uint8_t>(data[i + j + 1]) : 0;
      unsigned b2 = j + 2 < n ? static_cast<uint8_t>(data[i + j + 2]) : 0;
      // Bytes 4D 61 6E split into 19, 22, 5 and 46, which is "36%N" in UUENCODE.
      line += ch(b0 >> 2);
      line += ch(((b0 & 3) << 4) | (b1 >> 4));
      line += ch(((b1 & 15) << 2) | (b2 >> 6));
      line += ch(b2 & 63);
    }
    lines.push_back(line);
  }
  return lines;
}

// 57 bytes make 76 characters. No '=' padding is written and each step reads three bytes, so the
// length of data must be a multiple of three.
std::vector<std::string> Base64Lines(const std::string& data) {
  std::vector<std::string> lines;
  for (size_t i = 0; i < data.size(); i += 57) {
    std::string line;
    for (size_t j = i; j < std::min(i + 57, data.size()); j += 3) {
      unsigned b0 = static_cast<uint8_t>(data[j]);
      unsigned b1 = static_cast<uint8_t>(data[j + 1]);
      unsigned b2 = static_cast<uint8_t>(data[j + 2]);
      line += kB64[b0 >> 2];
      line += kB64[((b0 & 3) << 4) | (b1 >> 4)];
      line += kB64[((b1 & 15) << 2) | (b2 >> 6)];
      line += kB64[b2 & 63];
    }
    lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> Prose() {
  const std::vector<std::string> words = {"the", "point", "system", "mail", "echo", "message", "file",
                                          "Fidonet", "reply", "about", "configuration", "and", "with",
                                          "node", "today,", "really.", "I", "think", "that", "it's"};
  std::vector<std::string> lines;
  uint32_t x = 7;
  for (int i = 0; i < 2000; ++i) {
    std::string line;
    // Uses the generator state left by the line before: x >> 27 is 0 to 31, so targets run from 20
    // to 82, and the first (x = 7) is 20. The last word may carry a line past its target.
    const size_t target = 20 + (x >> 27) * 2;
    while (line.size() < target) {
      x = x * 1664525u + 1013904223u;
      if (!line.empty()) line += ' ';
      line += words[(x >> 20) % words.size()];
    }
    lines.push_back(line);
  }
  return lines;
}

// A session with the database open in a temporary directory.
struct BenchSession {
  std::string dir;
  Session session;
  std::string console;
  BenchSession() {
    char pattern[] = "/tmp/qorvsift-bench-XXXXXX";
    dir = std::string(mkdtemp(pattern)) + "/";
    session.settings.DATABASEPATH = dir;
    session.out.capture = &console;
    SetUpFileTable(session.files, 0);
    OpenDatabase(session);
    // The append stage stays open across all iterations and ends in the destructor, before the
    // database is closed.
    BeginDataAppend(session.db, session.files, session.error);
    AllocDecoders(session.scanner);
  }
  ~BenchSession() {
    FreeDecoders(session.scanner);
    EndDataAppend(session.db, session.files, session.error);
    CloseDatabase(session);
    UnlockDatabaseDirectory(session);
    std::system(("rm -rf '" + dir + "'").c_str());
  }
  // Forgets the stored data so that the data file does not grow without bound.
  void Forget() {
    Database& db = session.db;
    FlushCache(session);
    // These fields all describe the stored data, so they are reset together with the file. Part
    // keys left behind would describe parts of the previous iteration, which scans the same lines.
    db.data_end = 0;
    db.live_bytes = 0;
    db.last_record = 0;
    db.cache_first = db.cache_last = -1;
    db.part_keys.clear();
    db.part_keys_built = false;
    TruncateBuffered(session.files, db.data_file, 0, db.data_tail.get(), db.data_tail_count);
  }
};

void RunScan(benchmark::State& state, const std::vector<std::string>& lines, const char* header) {
  BenchSession bench;
  Session& session = bench.session;
  const ScanContext scan = session;  // built once, as the input stage does
  int64_t bytes = 0;
  // Two bytes per line stand for CR LF, here and in pos below: 4000 full UUENCODE lines count as
  // 4000 * 63 = 252000 bytes. The rate is therefore for coded text, not decoded data, and leaves
  // out the header and "end".
  for (const auto& line : lines) bytes += static_cast<int64_t>(line.size()) + 2;
  for (auto _ : state) {
    BeginMessageScan(scan);
    int64_t pos = 0;
    if (header != nullptr) ScanLine(scan, header);
    for (const auto& line : lines) {
      session.input.line_position = pos;
      ScanLine(scan, line);
      pos += static_cast<int64_t>(line.size()) + 2;
    }
    if (header != nullptr) ScanLine(scan, "end");
    EndMessageScan(scan);
    // Resetting the database is kept out of the measured time.
    state.PauseTiming();
    bench.Forget();
    state.ResumeTiming();
    if (!session.error.Ok()) state.SkipWithError("scan failed");
  }
  state.SetBytesProcessed(state.iterations() * bytes);
}

void BM_ScanUuencode(benchmark::State& state) {
  // Static, so the lines are built once even when the library calls this function again to settle
  // the iteration count.
  static const auto lines = CountedLines(Bytes(45 * 4000, 1), false);
  RunScan(state, lines, "begin 644 bench.bin");
}
void BM_ScanUuencodeNoHeader(benchmark::State& state) {
  // Same seed as BM_ScanUuencode, hence the same lines; the two differ only in the "begin" and
  // "end" lines.
  static const auto lines = CountedLines(Bytes(45 * 4000, 1), false);
  RunScan(state, lines, nullptr);
}
void BM_ScanXxencode(benchmark::State& state) {
  static const auto lines = CountedLines(Bytes(45 * 4000, 2), true);
  RunScan(state, lines, "begin 644 bench.bin");
}
void BM_ScanBase64(benchmark::State& state) {
  static const auto lines = Base64Lines(Bytes(57 * 4000, 3));
  RunScan(state, lines, "Content-Transfer-Encoding: base64");
}
void BM_ScanProse(benchmark::State& state) {
  static const auto lines = Prose();
  RunScan(state, lines, nullptr);
}

BENCHMARK(BM_ScanUuencode);
BENCHMARK(BM_ScanUuencodeNoHeader);
BENCHMARK(BM_ScanXxencode);
BENCHMARK(BM_ScanBase64);
BENCHMARK(BM_ScanProse);

}  // namespace
}  // namespace qs
