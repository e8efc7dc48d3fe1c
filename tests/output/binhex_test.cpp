// BinHex 4.0 stage on byte buffers: packing, runs, header and fork CRCs, the
// error outcomes, and a file made by an independent encoder.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "output/binhex.h"
#include "support/test_support.h"

namespace qs {
namespace {

using Bytes = std::vector<uint8_t>;

void Put16(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v >> 8));
  b.push_back(static_cast<uint8_t>(v));
}
void Put32(Bytes& b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
}

// The expanded stream: header, data fork + CRC, resource fork + CRC.
struct Stream {
  std::string name = "file.bin";
  Bytes data;
  Bytes resource;
  bool augmented_crc = false;  // CRCs continued over two zero bytes
  int64_t data_length = -1;    // declared length, -1 = the real one
  int header_crc_delta = 0;
  int data_crc_delta = 0;
};

uint16_t CrcOf(const Bytes& b, bool augmented) {
  uint16_t crc = Crc16Xmodem(b.data(), b.size());
  if (augmented) {
    const uint8_t zeros[2] = {0, 0};
    crc = Crc16Xmodem(zeros, 2, crc);
  }
  return crc;
}

Bytes Expanded(const Stream& s) {
  Bytes h;
  h.push_back(static_cast<uint8_t>(s.name.size()));
  h.insert(h.end(), s.name.begin(), s.name.end());
  h.push_back(0);
  for (char c : std::string("TEXTMPS ")) h.push_back(static_cast<uint8_t>(c));
  Put16(h, 0);
  Put32(h, s.data_length < 0 ? static_cast<uint32_t>(s.data.size()) : static_cast<uint32_t>(s.data_length));
  Put32(h, static_cast<uint32_t>(s.resource.size()));
  Put16(h, static_cast<uint16_t>(CrcOf(h, s.augmented_crc) + s.header_crc_delta));
  Bytes out = h;
  out.insert(out.end(), s.data.begin(), s.data.end());
  Put16(out, static_cast<uint16_t>(CrcOf(s.data, s.augmented_crc) + s.data_crc_delta));
  out.insert(out.end(), s.resource.begin(), s.resource.end());
  Put16(out, CrcOf(s.resource, s.augmented_crc));
  return out;
}

// Run-length coding as encoders do it: runs of 3..255 as byte 0x90 count,
// 0x90 itself as 0x90 0x00.
Bytes RunLength(const Bytes& in) {
  Bytes out;
  for (size_t i = 0; i < in.size();) {
    uint8_t c = in[i];
    size_t run = 1;
    while (i + run < in.size() && in[i + run] == c && run < 255) ++run;
    if (c == 0x90) {
      out.push_back(0x90);
      out.push_back(0x00);
      ++i;
      continue;
    }
    if (run >= 3) {
      out.push_back(c);
      out.push_back(0x90);
      out.push_back(static_cast<uint8_t>(run));
      i += run;
    } else {
      out.push_back(c);
      ++i;
    }
  }
  return out;
}

// 8-bit bytes to stored 6-bit symbols with the colon markers around them.
Bytes Symbols(const Bytes& packed, bool markers = true) {
  Bytes out;
  if (markers) out.push_back(kBinHexColon);
  uint32_t acc = 0;
  int bits = 0;
  for (uint8_t b : packed) {
    acc = acc << 8 | b;
    bits += 8;
    while (bits >= 6) {
      out.push_back(static_cast<uint8_t>(acc >> (bits - 6) & 0x3F));
      bits -= 6;
    }
  }
  if (bits > 0) out.push_back(static_cast<uint8_t>(acc << (6 - bits) & 0x3F));
  if (markers) out.push_back(kBinHexColon);
  return out;
}

struct Result {
  uint8_t outcome = 0;
  std::string name;
  Bytes data;
  std::vector<size_t> blocks;
  bool last_seen = false;
};

Result Decode(const Bytes& symbols, size_t read_size = 8192) {
  Result r;
  size_t pos = 0;
  BinHexCallbacks io;
  io.read = [&](uint8_t* buffer, size_t maximum) -> ptrdiff_t {
    size_t n = std::min({maximum, read_size, symbols.size() - pos});
    if (n > 0) std::memcpy(buffer, symbols.data() + pos, n);
    pos += n;
    return static_cast<ptrdiff_t>(n);
  };
  io.header_name = [&](std::string_view name) { r.name = std::string(name); };
  io.write = [&](const uint8_t* data, size_t count, bool last) {
    EXPECT_FALSE(r.last_seen);
    r.data.insert(r.data.end(), data, data + count);
    r.blocks.push_back(count);
    r.last_seen = last;
    return true;
  };
  r.outcome = RunBinHexStage(io);
  return r;
}

Bytes Pattern(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>((i * 7 + i / 300) & 0xFF);
  return b;
}

TEST(BinHexCrcTest, XmodemCheckValue) {
  const char* text = "123456789";
  EXPECT_EQ(Crc16Xmodem(reinterpret_cast<const uint8_t*>(text), 9), 0x31C3);
}

TEST(BinHexStageTest, DecodesDataForkOnly) {
  struct Case {
    const char* what;
    size_t data_size;
    size_t resource_size;
    bool augmented;
    bool rle;
  } cases[] = {
      {"empty data fork", 0, 0, false, false},
      {"small file", 5, 0, false, true},
      {"resource fork dropped", 300, 1000, false, true},
      {"augmented CRCs", 1000, 10, true, true},
      {"100000 bytes in three blocks and a tail", 100000, 0, false, true},
      {"exactly two blocks", 65536, 3, false, true},
  };
  for (const Case& c : cases) {
    Stream s;
    s.data = Pattern(c.data_size);
    s.resource = Bytes(c.resource_size, 0x55);
    s.augmented_crc = c.augmented;
    Bytes expanded = Expanded(s);
    for (size_t read_size : {size_t{8192}, size_t{7}}) {
      Result r = Decode(Symbols(c.rle ? RunLength(expanded) : expanded), read_size);
      EXPECT_EQ(r.outcome, kBinHexOk) << c.what;
      EXPECT_EQ(r.name, "file.bin") << c.what;
      EXPECT_TRUE(r.data == s.data) << c.what;
      EXPECT_TRUE(r.last_seen) << c.what;
      for (size_t i = 0; i + 1 < r.blocks.size(); ++i) EXPECT_EQ(r.blocks[i], kBinHexBlock) << c.what;
    }
  }
  Stream big;
  big.data = Pattern(100000);
  Result r = Decode(Symbols(RunLength(Expanded(big))));
  EXPECT_EQ(r.blocks, (std::vector<size_t>{32768, 32768, 32768, 1696}));
}

TEST(BinHexStageTest, RunsExpand) {
  Stream s;
  s.data = {0x41, 0x90, 0x90, 0x42, 0x42, 0x42, 0x42, 0x90, 0x00, 0x90, 0x90, 0x90};
  Bytes expanded = Expanded(s);
  Result r = Decode(Symbols(RunLength(expanded)));
  EXPECT_EQ(r.outcome, kBinHexOk);
  EXPECT_TRUE(r.data == s.data);

  // Hand-made runs behind a valid header: "A 0x90 0x04" is AAAA, "0x90 0x00" one 0x90.
  Stream t;
  t.data = {'A', 'A', 'A', 'A', 0x90};
  Bytes e = Expanded(t);
  size_t header = e.size() - 2 - 5 - 2;  // header, data (5), data CRC, resource CRC
  Bytes packed(e.begin(), e.begin() + static_cast<ptrdiff_t>(header));
  for (uint8_t b : {uint8_t{'A'}, uint8_t{0x90}, uint8_t{0x04}, uint8_t{0x90}, uint8_t{0x00}}) packed.push_back(b);
  packed.insert(packed.end(), e.begin() + static_cast<ptrdiff_t>(header) + 5, e.end());
  r = Decode(Symbols(packed));
  EXPECT_EQ(r.outcome, kBinHexOk);
  EXPECT_TRUE(r.data == t.data);
}

TEST(BinHexStageTest, FormatErrors) {
  Stream s;
  s.data = Pattern(40);
  Bytes good = Expanded(s);

  // No start marker.
  Bytes no_marker = Symbols(RunLength(good), false);
  EXPECT_EQ(Decode(no_marker).outcome, kBinHexFormat);
  EXPECT_EQ(Decode(Bytes{}).outcome, kBinHexFormat);

  // Name longer than 63 characters.
  Bytes long_name = good;
  long_name[0] = 64;
  EXPECT_EQ(Decode(Symbols(RunLength(long_name))).outcome, kBinHexFormat);

  // Stream shorter than the header and the two fork CRCs: a format error,
  // tested before the header CRC (which would fail here too).
  for (size_t cut : {size_t{10}, good.size() - s.data.size() - 4 + 3}) {
    Bytes shortened(good.begin(), good.begin() + static_cast<ptrdiff_t>(cut));
    Result r = Decode(Symbols(RunLength(shortened)));
    EXPECT_EQ(r.outcome, kBinHexFormat) << cut;
    EXPECT_TRUE(r.blocks.empty());
  }

  // A fork length of 2^31 or more.
  Stream huge = s;
  huge.data_length = 0x80000000LL;
  EXPECT_EQ(Decode(Symbols(RunLength(Expanded(huge)))).outcome, kBinHexFormat);
}

TEST(BinHexStageTest, CrcErrors) {
  Stream s;
  s.data = Pattern(70000);
  s.header_crc_delta = 1;
  Result r = Decode(Symbols(RunLength(Expanded(s))));
  EXPECT_EQ(r.outcome, kBinHexCrc);
  EXPECT_TRUE(r.blocks.empty()) << "nothing may be written behind a bad header";

  s.header_crc_delta = 0;
  s.data_crc_delta = 1;
  r = Decode(Symbols(RunLength(Expanded(s))));
  EXPECT_EQ(r.outcome, kBinHexCrc);
  EXPECT_TRUE(r.data == s.data) << "a data fork CRC error leaves the whole fork written";
}

TEST(BinHexStageTest, RepeatMarkerErrorsAndTruncation) {
  // A repeat marker before any byte.
  Bytes first_repeat = {0x90, 0x05, 0x01, 0x41};
  EXPECT_EQ(Decode(Symbols(first_repeat)).outcome, kBinHexRepeat);

  // A trailing 0x90 with no count behind it.
  Stream s;
  s.data = Pattern(10);
  Bytes e = Expanded(s);
  Bytes cut = RunLength(Bytes(e.begin(), e.end() - 8));  // ends inside the data fork
  cut.push_back(0x90);
  EXPECT_EQ(Decode(Symbols(cut)).outcome, kBinHexRepeat);

  // Data that end inside the data fork: no success, no last block.
  Stream big;
  big.data = Pattern(50000);
  Bytes b = Expanded(big);
  b.erase(b.end() - 1000, b.end());
  Result r = Decode(Symbols(RunLength(b)));
  EXPECT_EQ(r.outcome, kBinHexNoData);
  EXPECT_FALSE(r.last_seen);
  EXPECT_EQ(r.data.size(), 32768u);

  // The same without the closing colon.
  Bytes sym = Symbols(RunLength(b));
  sym.pop_back();
  EXPECT_EQ(Decode(sym).outcome, kBinHexNoData);
}

TEST(BinHexStageTest, HostileSymbolStreamsNeverCrash) {
  // Arbitrary symbols behind a start marker end in some outcome, never in a read past a buffer.
  uint32_t seed = 12345;
  for (int round = 0; round < 200; ++round) {
    Bytes sym = {kBinHexColon};
    size_t n = 1 + round * 37 % 3000;
    for (size_t i = 0; i < n; ++i) {
      seed = seed * 1103515245 + 12345;
      sym.push_back(static_cast<uint8_t>((seed >> 16) & (round % 3 == 0 ? 0xFF : 0x3F)));
    }
    Result r = Decode(sym, 1 + round % 50);
    EXPECT_NE(r.outcome, kBinHexStopped);
  }
}

// The alphabet of the coded characters.
constexpr char kAlphabet[] = "!\"#$%&'()*+,-012345689@ABCDEFGHIJKLMNPQRSTUVXYZ[`abcdefhijklmpqr";

// Stored symbols from a .hqx text, as the line decoder stores them.
Bytes SymbolsFromHqx(const std::string& text) {
  Bytes out;
  size_t start = text.find("\n:");
  if (start == std::string::npos) return out;
  for (size_t i = start + 1; i < text.size(); ++i) {
    char c = text[i];
    if (c == ':') {
      out.push_back(kBinHexColon);
      if (out.size() > 1) break;
      continue;
    }
    const char* p = std::strchr(kAlphabet, c);
    if (p && c != '\0') out.push_back(static_cast<uint8_t>(p - kAlphabet));
  }
  return out;
}

TEST(BinHexStageTest, FileMadeByMacutilsBinhex) {
  if (test::RunCommand("command -v binhex").exit_code != 0) GTEST_SKIP() << "binhex not installed";
  test::TempDir dir;
  for (size_t size : {size_t{0}, size_t{1}, size_t{4000}, size_t{100000}}) {
    std::string original;
    for (size_t i = 0; i < size; ++i) original.push_back(static_cast<char>(i % 251 == 0 ? 0x90 : (i / 97) & 0xFF));
    std::string name = dir / ("sample" + std::to_string(size) + ".dat");
    test::WriteWholeFile(name, original);
    test::CommandResult made = test::RunCommand("cd '" + dir.path() + "' && binhex -d sample" +
                                                std::to_string(size) + ".dat > out.hqx");
    ASSERT_EQ(made.exit_code, 0) << made.output;
    Result r = Decode(SymbolsFromHqx(test::ReadWholeFile(dir / "out.hqx")));
    EXPECT_EQ(r.outcome, kBinHexOk) << size;
    EXPECT_EQ(r.name, "sample" + std::to_string(size) + ".dat");
    EXPECT_EQ(std::string(r.data.begin(), r.data.end()), original) << size;
  }
}

}  // namespace
}  // namespace qs
