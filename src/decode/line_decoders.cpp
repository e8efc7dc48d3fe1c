#include "decode/line_decoders.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "system/code_page.h"

namespace qs {

namespace {

constexpr std::array<uint8_t, 256> MakeTable(std::string_view alphabet, char special,
                                             uint8_t special_value) {
  std::array<uint8_t, 256> table{};
  for (auto& v : table) v = kInvalid;
  for (size_t i = 0; i < alphabet.size(); ++i) table[static_cast<uint8_t>(alphabet[i])] = static_cast<uint8_t>(i);
  if (special != 0) table[static_cast<uint8_t>(special)] = special_value;
  return table;
}

constexpr std::array<uint8_t, 256> MakeUuTable() {
  std::array<uint8_t, 256> table{};
  for (int c = 0; c < 256; ++c) {
    table[c] = (c >= 0x20 && c <= 0x60) ? static_cast<uint8_t>((c - 0x20) & 0x3F) : kInvalid;
  }
  return table;
}

// Two characters at a time: the 12 bits of a valid pair, or kBadPair when
// either character is outside the alphabet (or is the BASE64 padding).
constexpr uint16_t kBadPair = 0xF000;
using PairTable = std::array<uint16_t, 65536>;

constexpr PairTable MakePairTable(const std::array<uint8_t, 256>& single) {
  PairTable pairs{};
  for (int first = 0; first < 256; ++first) {
    for (int second = 0; second < 256; ++second) {
      const uint8_t a = single[first], b = single[second];
      pairs[first << 8 | second] = (a > 63 || b > 63) ? kBadPair : static_cast<uint16_t>(a << 6 | b);
    }
  }
  return pairs;
}

inline uint16_t Pair(const PairTable& pairs, const uint8_t* in) { return pairs[in[0] << 8 | in[1]]; }

// The three bytes of a group from its two valid pairs.
inline void StoreGroup(uint16_t high, uint16_t low, uint8_t*& out) {
  const uint32_t v = static_cast<uint32_t>(high) << 12 | low;
  out[0] = static_cast<uint8_t>(v >> 16);
  out[1] = static_cast<uint8_t>(v >> 8);
  out[2] = static_cast<uint8_t>(v);
  out += 3;
}

#if defined(__SSE2__)
// Sixteen characters (four groups) at a time. Each alphabet turns characters
// into their 6-bit values and marks in `valid` the bytes that belong to it.
inline __m128i InRange(__m128i c, char low, char high) {
  return _mm_and_si128(_mm_cmpgt_epi8(c, _mm_set1_epi8(static_cast<char>(low - 1))),
                       _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(high + 1)), c));
}
inline __m128i Is(__m128i c, char x) { return _mm_cmpeq_epi8(c, _mm_set1_epi8(x)); }

struct UuAlphabet {  // 0x20..0x60, the backquote standing for 0
  static __m128i Values(__m128i c, __m128i& valid) {
    const __m128i t = _mm_sub_epi8(c, _mm_set1_epi8(0x20));
    valid = _mm_cmpeq_epi8(_mm_max_epu8(t, _mm_set1_epi8(0x40)), _mm_set1_epi8(0x40));
    return _mm_and_si128(t, _mm_set1_epi8(0x3F));
  }
};

// Ranges of an alphabet with the amount added to their characters.
inline __m128i Offset(__m128i range, int8_t add) { return _mm_and_si128(range, _mm_set1_epi8(add)); }

struct XxAlphabet {  // "+-0-9A-Za-z"
  static __m128i Values(__m128i c, __m128i& valid) {
    const __m128i plus = Is(c, '+'), minus = Is(c, '-'), digit = InRange(c, '0', '9');
    const __m128i upper = InRange(c, 'A', 'Z'), lower = InRange(c, 'a', 'z');
    valid = _mm_or_si128(_mm_or_si128(_mm_or_si128(plus, minus), digit), _mm_or_si128(upper, lower));
    const __m128i add = _mm_or_si128(
        _mm_or_si128(_mm_or_si128(Offset(plus, -0x2B), Offset(minus, -0x2C)), Offset(digit, -0x2E)),
        _mm_or_si128(Offset(upper, -0x35), Offset(lower, -0x3B)));
    return _mm_add_epi8(c, add);
  }
};

struct Base64Alphabet {  // "A-Za-z0-9+/" (the padding is left to the caller)
  static __m128i Values(__m128i c, __m128i& valid) {
    const __m128i upper = InRange(c, 'A', 'Z'), lower = InRange(c, 'a', 'z'), digit = InRange(c, '0', '9');
    const __m128i plus = Is(c, '+'), slash = Is(c, '/');
    valid = _mm_or_si128(_mm_or_si128(_mm_or_si128(upper, lower), digit), _mm_or_si128(plus, slash));
    const __m128i add = _mm_or_si128(
        _mm_or_si128(_mm_or_si128(Offset(upper, -0x41), Offset(lower, -0x47)), Offset(digit, 4)),
        _mm_or_si128(Offset(plus, 0x13), Offset(slash, 0x10)));
    return _mm_add_epi8(c, add);
  }
};

// Packs four groups of 6-bit values into twelve bytes at out; writes one
// byte more (room for it is the caller's duty).
inline void PackGroups(__m128i v, uint8_t* out) {
  const __m128i first_third = _mm_and_si128(v, _mm_set1_epi32(0x00FF00FF));
  const __m128i second_fourth = _mm_srli_epi16(v, 8);
  const __m128i halves = _mm_or_si128(_mm_slli_epi16(first_third, 6), second_fourth);
  const __m128i groups = _mm_or_si128(_mm_slli_epi32(_mm_and_si128(halves, _mm_set1_epi32(0xFFFF)), 12),
                                      _mm_srli_epi32(halves, 16));
  alignas(16) uint32_t lanes[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), groups);
  for (int i = 0; i < 4; ++i) {
    const uint32_t bytes = __builtin_bswap32(lanes[i] << 8);
    std::memcpy(out + 3 * i, &bytes, 4);
  }
}

// One block of four groups from in to out; false when a character is
// outside the alphabet (nothing is written then).
template <typename Alphabet>
inline bool DecodeBlock(const uint8_t* in, uint8_t* out) {
  __m128i valid;
  const __m128i v = Alphabet::Values(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)), valid);
  if (_mm_movemask_epi8(valid) != 0xFFFF) return false;
  PackGroups(v, out);
  return true;
}

// Decodes whole blocks of four groups while `groups` allows; false at a block
// with a character outside the alphabet (in, out and groups then point at it).
// With `decoded` groups of the line already behind `in`, a last one to three
// groups are taken by one more block that overlaps groups decoded before
// (they decode to the same bytes again).
template <typename Alphabet>
inline bool DecodeBlocks(const uint8_t*& in, uint8_t*& out, size_t& groups, size_t decoded = 0) {
  for (; groups >= 4; groups -= 4, decoded += 4, in += 16, out += 12) {
    if (!DecodeBlock<Alphabet>(in, out)) return false;
  }
  if (groups > 0 && decoded + groups >= 4) {
    const size_t back = 4 - groups;
    if (!DecodeBlock<Alphabet>(in - 4 * back, out - 3 * back)) return false;
    in += 4 * groups;
    out += 3 * groups;
    groups = 0;
  }
  return true;
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same with AVX2, eight groups at a time, where the processor has it.
#define QS_WIDE __attribute__((target("avx2")))
#include <immintrin.h>

QS_WIDE inline __m256i WideInRange(__m256i c, char low, char high) {
  return _mm256_and_si256(_mm256_cmpgt_epi8(c, _mm256_set1_epi8(static_cast<char>(low - 1))),
                          _mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(high + 1)), c));
}
QS_WIDE inline __m256i WideIs(__m256i c, char x) { return _mm256_cmpeq_epi8(c, _mm256_set1_epi8(x)); }
QS_WIDE inline __m256i WideOffset(__m256i range, int8_t add) {
  return _mm256_and_si256(range, _mm256_set1_epi8(add));
}

struct WideUu {
  QS_WIDE static __m256i Values(__m256i c, __m256i& valid) {
    const __m256i t = _mm256_sub_epi8(c, _mm256_set1_epi8(0x20));
    valid = _mm256_cmpeq_epi8(_mm256_max_epu8(t, _mm256_set1_epi8(0x40)), _mm256_set1_epi8(0x40));
    return _mm256_and_si256(t, _mm256_set1_epi8(0x3F));
  }
};

struct WideXx {
  QS_WIDE static __m256i Values(__m256i c, __m256i& valid) {
    const __m256i plus = WideIs(c, '+'), minus = WideIs(c, '-'), digit = WideInRange(c, '0', '9');
    const __m256i upper = WideInRange(c, 'A', 'Z'), lower = WideInRange(c, 'a', 'z');
    valid = _mm256_or_si256(_mm256_or_si256(_mm256_or_si256(plus, minus), digit), _mm256_or_si256(upper, lower));
    const __m256i add = _mm256_or_si256(
        _mm256_or_si256(_mm256_or_si256(WideOffset(plus, -0x2B), WideOffset(minus, -0x2C)), WideOffset(digit, -0x2E)),
        _mm256_or_si256(WideOffset(upper, -0x35), WideOffset(lower, -0x3B)));
    return _mm256_add_epi8(c, add);
  }
};

struct WideBase64 {
  QS_WIDE static __m256i Values(__m256i c, __m256i& valid) {
    const __m256i upper = WideInRange(c, 'A', 'Z'), lower = WideInRange(c, 'a', 'z');
    const __m256i digit = WideInRange(c, '0', '9'), plus = WideIs(c, '+'), slash = WideIs(c, '/');
    valid = _mm256_or_si256(_mm256_or_si256(_mm256_or_si256(upper, lower), digit), _mm256_or_si256(plus, slash));
    const __m256i add = _mm256_or_si256(
        _mm256_or_si256(_mm256_or_si256(WideOffset(upper, -0x41), WideOffset(lower, -0x47)), WideOffset(digit, 4)),
        _mm256_or_si256(WideOffset(plus, 0x13), WideOffset(slash, 0x10)));
    return _mm256_add_epi8(c, add);
  }
};

// Eight groups of 6-bit values into 24 bytes at out; writes up to out + 28.
QS_WIDE inline void WidePack(__m256i v, uint8_t* out) {
  const __m256i halves = _mm256_maddubs_epi16(v, _mm256_set1_epi32(0x01400140));
  const __m256i groups = _mm256_madd_epi16(halves, _mm256_set1_epi32(0x00011000));
  const __m256i order = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1,
                                         2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
  const __m256i bytes = _mm256_shuffle_epi8(groups, order);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(bytes));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 12), _mm256_extracti128_si256(bytes, 1));
}

// One block of eight groups, as DecodeBlock.
template <typename Alphabet>
QS_WIDE bool DecodeWideBlock(const uint8_t* in, uint8_t* out) {
  __m256i valid;
  const __m256i v = Alphabet::Values(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in)), valid);
  if (_mm256_movemask_epi8(valid) != -1) return false;
  WidePack(v, out);
  return true;
}

// Blocks of eight groups while at least eight remain, then (for a line of
// eight groups or more) one last block that overlaps the groups before it.
// Stops, as DecodeBlocks does, in front of a block with a stranger.
template <typename Alphabet>
QS_WIDE bool DecodeWideBlocks(const uint8_t*& in, uint8_t*& out, size_t& groups) {
  bool decoded = false;
  for (; groups >= 8; groups -= 8, in += 32, out += 24, decoded = true) {
    if (!DecodeWideBlock<Alphabet>(in, out)) return false;
  }
  if (groups > 0 && decoded) {
    const size_t back = 8 - groups;
    if (!DecodeWideBlock<Alphabet>(in - 4 * back, out - 3 * back)) return false;
    in += 4 * groups;
    out += 3 * groups;
    groups = 0;
  }
  return true;
}
#undef QS_WIDE

bool HaveWideDecoding() {
  static const bool wide = __builtin_cpu_supports("avx2");
  return wide;
}
#else
struct WideUu {};
struct WideXx {};
struct WideBase64 {};
template <typename Alphabet>
bool DecodeWideBlocks(const uint8_t*&, uint8_t*&, size_t&) { return true; }
bool HaveWideDecoding() { return false; }
#endif

// Whole groups with the widest vectors at hand, then blocks of four. False
// at a block with a character outside the alphabet (in, out and groups then
// point at it).
template <typename Alphabet, typename Wide>
inline bool DecodeVectorGroups(const DecoderState& s, const uint8_t*& in, uint8_t*& out, size_t& groups) {
  const size_t total = groups;
  if (s.wide && groups >= 8 && !DecodeWideBlocks<Wide>(in, out, groups)) return false;
  return DecodeBlocks<Alphabet>(in, out, groups, total - groups);
}
#else
struct UuAlphabet {};
struct XxAlphabet {};
struct Base64Alphabet {};
struct WideUu {};
struct WideXx {};
struct WideBase64 {};
bool HaveWideDecoding() { return false; }
#endif

// Upper-case table built once from the program's upper-casing rule.
struct UpperTable {
  std::array<uint8_t, 256> map{};
  UpperTable() {
    for (int c = 0; c < 256; ++c) map[c] = UpperByte(static_cast<uint8_t>(c));
  }
};
const UpperTable& Upper() {
  static const UpperTable table;
  return table;
}

inline uint8_t At(std::string_view line, size_t i) { return static_cast<uint8_t>(line[i]); }

// Bookkeeping shared by the counted decoders and BASE64 after an accepted line
// of n data bytes.
inline void CountLine(DecoderState& s, uint32_t n, int64_t line_position) {
  s.fill += n;
  if (s.line_bytes == 255) {
    s.started = true;
    s.first_line = line_position;
  } else if (n != s.line_bytes) {
    s.ended = true;
  }
  if (n < 30 || n % 3 != 0) s.ended = true;
  s.line_bytes = static_cast<uint8_t>(n);
}

// UUENCODE and XXENCODE: a length character, then groups of four characters
// for every three bytes, optionally one check character.
template <typename Alphabet, typename Wide>
bool DecodeCounted(DecoderState& s, std::string_view line, int64_t line_position,
                   const uint8_t* table, const PairTable& pairs, uint8_t terminator) {
  if (line.empty()) return false;
  const uint8_t length_char = At(line, 0);
  const uint8_t n = table[length_char];
  if (n == kInvalid) return false;
  const size_t k = line.size() - 1;
  if (n == 0) {
    // The terminator: tested before Ended, so it also follows a short last line.
    if (length_char != terminator || k != 0) return false;
    s.line_bytes = 0;
    s.ended = true;
    return true;
  }
  if (s.ended) return false;
  if (s.line_bytes != 255 && n > s.line_bytes) return false;
  const size_t c = (4u * n + 2) / 3;
  if (k < c) return false;
  if (n % 3 == 0) {
    if (k > c + 1) return false;
  } else if (k > c + 2) {
    return false;
  }
  // Whole groups are written, so up to two bytes beyond n.
  if (s.target == nullptr || s.fill + (n + 2u) / 3 * 3 > s.capacity) return false;

  const uint8_t* in = reinterpret_cast<const uint8_t*>(line.data()) + 1;
  uint8_t* out = s.target + s.fill;
  size_t groups = n / 3;
#if defined(__SSE2__)
  // The vector code writes up to four bytes beyond the groups.
  if (s.fill + groups * 3 + 4 <= s.capacity && !DecodeVectorGroups<Alphabet, Wide>(s, in, out, groups))
    return false;
#endif
  uint16_t bad_pairs = 0;
  for (size_t g = groups; g != 0; --g) {
    const uint16_t high = Pair(pairs, in), low = Pair(pairs, in + 2);
    bad_pairs |= high | low;
    StoreGroup(high, low, out);
    in += 4;
  }
  uint8_t bad = (bad_pairs & kBadPair) ? 0x80 : 0;
  switch (n % 3) {
    case 1: {  // two characters used; the third and fourth count as zero
      const uint8_t a = table[in[0]], b = table[in[1]];
      bad |= a | b;
      out[0] = static_cast<uint8_t>(a << 2 | b >> 4);
      break;
    }
    case 2: {  // three characters used; the fourth counts as zero
      const uint8_t a = table[in[0]], b = table[in[1]], cc = table[in[2]];
      bad |= a | b | cc;
      out[0] = static_cast<uint8_t>(a << 2 | b >> 4);
      out[1] = static_cast<uint8_t>(b << 4 | cc >> 2);
      break;
    }
    default:
      break;
  }
  if (bad & 0x80) return false;
  CountLine(s, n, line_position);
  return true;
}

}  // namespace

constexpr std::array<uint8_t, 256> kUuSingle = MakeUuTable();
constexpr std::array<uint8_t, 256> kXxSingle =
    MakeTable("+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", 0, 0);
constexpr std::array<uint8_t, 256> kBase64Single =
    MakeTable("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/", '=', kPadValue);
constexpr PairTable kUuPairs = MakePairTable(kUuSingle);
constexpr PairTable kXxPairs = MakePairTable(kXxSingle);
constexpr PairTable kBase64Pairs = MakePairTable(kBase64Single);

const std::array<uint8_t, 256> kUuTable = kUuSingle;
const std::array<uint8_t, 256> kXxTable = kXxSingle;
const std::array<uint8_t, 256> kBase64Table = kBase64Single;
const std::array<uint8_t, 256> kBinHexTable =
    MakeTable("!\"#$%&'()*+,-012345689@ABCDEFGHIJKLMNPQRSTUVXYZ[`abcdefhijklmpqr", ':', kColonValue);

void ResetDecoder(DecoderState& s) {
  s.target = s.private_buffer;
  s.capacity = s.private_buffer != nullptr ? kPrivateBufferSize : 0;
  s.fill = 0;
  s.line_bytes = 255;
  s.ended = false;
  s.started = false;
  s.first_line = -1;
  s.end_line = -1;
  s.last_line_end = -1;
}

bool DecodeUuLine(DecoderState& s, std::string_view line, int64_t line_position) {
  return DecodeCounted<UuAlphabet, WideUu>(s, line, line_position, kUuSingle.data(), kUuPairs, '`');
}

bool DecodeXxLine(DecoderState& s, std::string_view line, int64_t line_position) {
  return DecodeCounted<XxAlphabet, WideXx>(s, line, line_position, kXxSingle.data(), kXxPairs, '+');
}

bool DecodeBase64Line(DecoderState& s, std::string_view line, int64_t line_position) {
  if (s.ended) return false;
  const size_t length = line.size();
  const size_t m = length / 4 * 3;
  const bool first = s.line_bytes == 255;
  if (first) {
    if (length % 4 != 0 || m < 30) return false;
  } else if (m > s.line_bytes) {
    return false;
  }
  if (s.target == nullptr || s.fill + m > s.capacity) return false;

  const uint8_t* in = reinterpret_cast<const uint8_t*>(line.data());
  const uint8_t* const full_end = in + length / 4 * 4;
  uint8_t* const out_start = s.target + s.fill;
  uint8_t* out = out_start;
  bool padded = false;
#if defined(__SSE2__)
  if (s.fill + m + 4 <= s.capacity) {
    // Up to the first block with padding or a stranger; the loop below takes the rest.
    size_t groups = length / 4;
    DecodeVectorGroups<Base64Alphabet, WideBase64>(s, in, out, groups);
  }
#endif
  while (in != full_end) {
    const uint16_t high = Pair(kBase64Pairs, in), low = Pair(kBase64Pairs, in + 2);
    if (((high | low) & kBadPair) == 0) {
      StoreGroup(high, low, out);
      in += 4;
      continue;
    }
    uint8_t a = kBase64Table[in[0]];
    const uint8_t b = kBase64Table[in[1]], c = kBase64Table[in[2]], d = kBase64Table[in[3]];
    in += 4;
    if (((a | b | c | d) & 0xC0) == 0) {
      out[0] = static_cast<uint8_t>(a << 2 | b >> 4);
      out[1] = static_cast<uint8_t>(b << 4 | c >> 2);
      out[2] = static_cast<uint8_t>(c << 6 | d);
      out += 3;
      continue;
    }
    // A character outside the alphabet, or padding.
    if (a == kInvalid || b == kInvalid || c == kInvalid || d == kInvalid) return false;
    if (a == kPadValue) a = 0;  // "=" opening a group counts as the value 0
    padded = true;
    if (b == kPadValue) break;
    out[0] = static_cast<uint8_t>(a << 2 | b >> 4);
    ++out;
    if (c == kPadValue) break;
    out[0] = static_cast<uint8_t>(b << 4 | c >> 2);
    ++out;
    if (d == kPadValue) break;
    out[0] = static_cast<uint8_t>(c << 6 | d);  // "=" opened this group
    ++out;
    padded = false;
  }
  if (!padded && length % 4 == 1 && line[length - 1] == '=') padded = true;
  const uint32_t decoded = static_cast<uint32_t>(out - out_start);
  if (decoded == 0) return false;
  if (padded && first) return false;
  CountLine(s, decoded, line_position);
  if (padded) s.ended = true;
  return true;
}

bool DecodeBinHexLine(DecoderState& s, std::string_view line, int64_t line_position) {
  if (s.ended) return false;
  const size_t length = line.size();
  if (s.target == nullptr || s.fill + length > s.capacity) return false;
  if (length == 1) {
    // The closing colon on a line of its own, after a full last data line.
    if (line[0] != ':' || !s.started) return false;
    s.target[s.fill++] = kColonValue;
    s.line_bytes = 1;
    s.ended = true;
    return true;
  }
  if (length > 65 || length == 0) return false;
  const bool first = s.line_bytes == 255;
  const uint8_t* in = reinterpret_cast<const uint8_t*>(line.data());
  uint8_t* out = s.target + s.fill;
  uint8_t seen = 0;
  const size_t last = length - 1;
  size_t i = 0;
  // Eight characters at a time; ordinary text (a blank, a full stop) leaves
  // within the first piece that holds such a character.
  for (; i + 8 <= last; i += 8) {
    uint8_t piece = 0;
    uint8_t invalid = 0;  // bit 7 set by kInvalid (0xFF) only, not by the colon (0x80)
    for (size_t k = 0; k < 8; ++k) {
      const uint8_t v = kBinHexTable[in[i + k]];
      piece |= v;
      invalid |= static_cast<uint8_t>(v & (v << 1));
      out[i + k] = v;
    }
    if ((invalid & 0x80) || ((piece & 0x80) && !first)) return false;  // a colon only opens a block
    seen |= piece;
  }
  for (; i < last; ++i) {
    const uint8_t v = kBinHexTable[in[i]];
    seen |= v;
    out[i] = v;
  }
  if (seen & 0x80) {
    // An invalid character, or a colon inside the line (allowed only in a block's first line).
    for (size_t i = 0; i < last; ++i) {
      if (out[i] == kInvalid || (out[i] == kColonValue && !first)) return false;
    }
  }
  const uint8_t v = kBinHexTable[in[last]];
  if (v == kInvalid) return false;
  out[last] = v;
  if (length != 64) {
    if (v != kColonValue) return false;
    s.ended = true;
  } else if (v == kColonValue) {
    // A full line whose last character is the closing colon: encoders end
    // the data this way when they end in the line's 63rd character.
    s.ended = true;
  }
  s.fill += static_cast<uint32_t>(length);
  if (!s.started) {
    s.started = true;
    s.first_line = line_position;
  }
  s.line_bytes = static_cast<uint8_t>(length);
  return true;
}

bool LineStartsWithNoCase(std::string_view line, std::string_view pattern) {
  if (line.size() < pattern.size()) return false;
  const auto& upper = Upper().map;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (upper[At(line, i)] != static_cast<uint8_t>(pattern[i])) return false;
  }
  return true;
}

void AllocDecoders(DecoderSet& set) {
  if (!set.storage) set.storage = std::make_unique<uint8_t[]>(kDecoderCount * kPrivateBufferSize);
  for (int i = 0; i < kDecoderCount; ++i) {
    set.state[i].private_buffer = set.storage.get() + i * kPrivateBufferSize;
    set.state[i].wide = HaveWideDecoding();
    ResetDecoder(set.state[i]);
  }
}

void FreeDecoders(DecoderSet& set) {
  for (auto& s : set.state) {
    s.private_buffer = nullptr;
    ResetDecoder(s);
  }
  set.storage.reset();
}

}  // namespace qs
