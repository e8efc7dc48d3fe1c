#include "output/binhex.h"

#include <array>
#include <vector>

namespace qs {

uint16_t Crc16Xmodem(const uint8_t* data, size_t count, uint16_t crc) {
  for (size_t i = 0; i < count; ++i) {
    crc ^= static_cast<uint16_t>(data[i] << 8);
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021) : static_cast<uint16_t>(crc << 1);
    }
  }
  return crc;
}

bool BinHexCrcMatches(uint16_t crc, uint16_t stored) {
  static constexpr uint8_t kZeros[2] = {0, 0};
  return stored == crc || stored == Crc16Xmodem(kZeros, 2, crc);
}

namespace {

// The three layers as one push pipeline: symbols -> packed bytes -> expanded
// bytes -> header / data fork / CRC parser.
class BinHexPipeline {
 public:
  explicit BinHexPipeline(const BinHexCallbacks& io) : io_(io) { pending_.reserve(kBinHexBlock); }

  uint8_t Run() {
    std::vector<uint8_t> symbols(8192);
    bool first = true;
    while (outcome_ == kBinHexOk && !done_) {
      ptrdiff_t got = io_.read(symbols.data(), symbols.size());
      if (got < 0) return kBinHexStopped;
      if (got == 0) break;
      size_t i = 0;
      if (first) {
        first = false;
        if (symbols[0] != kBinHexColon) return kBinHexFormat;
        i = 1;
      }
      for (; i < static_cast<size_t>(got) && outcome_ == kBinHexOk && !done_ && !end_marker_; ++i)
        Symbol(symbols[i]);
      if (end_marker_) break;
    }
    if (first && outcome_ == kBinHexOk) return kBinHexFormat;  // no symbol at all
    if (outcome_ != kBinHexOk || done_) return outcome_;
    // The symbols ended (after the closing colon or without it). Bits of a
    // partial group that make no whole byte are padding.
    if (repeat_pending_) return kBinHexRepeat;
    if (!header_released_) return kBinHexFormat;
    return kBinHexNoData;
  }

 private:
  void Symbol(uint8_t s) {
    if (s == kBinHexColon) {
      end_marker_ = true;
      return;
    }
    group_[group_count_++] = s & 0x3F;
    if (group_count_ == 2) Packed(static_cast<uint8_t>(group_[0] << 2 | group_[1] >> 4));
    if (group_count_ == 3) Packed(static_cast<uint8_t>((group_[1] & 0x0F) << 4 | group_[2] >> 2));
    if (group_count_ == 4) {
      Packed(static_cast<uint8_t>((group_[2] & 0x03) << 6 | group_[3]));
      group_count_ = 0;
    }
  }

  // Run-length decoding: 0x90 0 is a literal 0x90, 0x90 k repeats the last
  // byte k - 1 more times.
  void Packed(uint8_t c) {
    if (outcome_ != kBinHexOk || done_) return;
    if (repeat_pending_) {
      repeat_pending_ = false;
      if (c == 0) {
        Expanded(0x90);
      } else if (!have_last_) {
        outcome_ = kBinHexRepeat;
      } else {
        for (int k = 1; k < c && outcome_ == kBinHexOk && !done_; ++k) Expanded(last_);
      }
      return;
    }
    if (c == 0x90) {
      repeat_pending_ = true;
      return;
    }
    Expanded(c);
  }

  void Expanded(uint8_t c) {
    last_ = c;
    have_last_ = true;
    switch (stage_) {
      case 0: Header(c); break;
      case 1:
      case 2: Hold(c); break;
      default: break;  // resource fork and what follows: dropped
    }
  }

  void Header(uint8_t c) {
    header_.push_back(c);
    size_t n = header_[0];
    if (n > 63) {
      outcome_ = kBinHexFormat;
      return;
    }
    if (header_.size() < n + 22) return;
    // Header complete: name, version, type, creator, flags, two fork lengths, CRC.
    uint16_t crc = Crc16Xmodem(header_.data(), n + 20);
    uint16_t stored = static_cast<uint16_t>(header_[n + 20] << 8 | header_[n + 21]);
    uint32_t fork = static_cast<uint32_t>(header_[n + 12]) << 24 | static_cast<uint32_t>(header_[n + 13]) << 16 |
                    static_cast<uint32_t>(header_[n + 14]) << 8 | header_[n + 15];
    crc_pending_ = !BinHexCrcMatches(crc, stored);
    fork_remaining_ = fork;
    header_name_.assign(reinterpret_cast<const char*>(header_.data() + 1), n);
    // The length tests come before the CRC: a fork length must fit 31 bits,
    // and the stream must go on for at least 4 bytes behind the header (the
    // CRCs of both forks) before the header is accepted.
    if (fork >= 0x80000000u) {
      outcome_ = kBinHexFormat;
      return;
    }
    stage_ = fork_remaining_ == 0 ? 2 : 1;
    crc_ = 0;
  }

  // Bytes behind the header wait in `held_` until 4 of them were seen.
  void Hold(uint8_t c) {
    if (header_released_) {
      Release(c);
      return;
    }
    held_.push_back(c);
    if (held_.size() < 4) return;
    header_released_ = true;
    if (crc_pending_) {
      outcome_ = kBinHexCrc;
      return;
    }
    if (io_.header_name) io_.header_name(header_name_);
    std::vector<uint8_t> held;
    held.swap(held_);
    for (uint8_t b : held) {
      if (outcome_ != kBinHexOk || done_) return;
      Release(b);
    }
  }

  void Release(uint8_t c) {
    if (stage_ == 1) {
      crc_ = Crc16Xmodem(&c, 1, crc_);
      pending_.push_back(c);
      if (--fork_remaining_ == 0) stage_ = 2;
      if (pending_.size() == kBinHexBlock && stage_ == 1) Flush(false);
      return;
    }
    if (stage_ == 2) {
      fork_crc_[fork_crc_count_++] = c;
      if (fork_crc_count_ < 2) return;
      uint16_t stored = static_cast<uint16_t>(fork_crc_[0] << 8 | fork_crc_[1]);
      stage_ = 3;
      bool ok = BinHexCrcMatches(crc_, stored);
      Flush(true);
      if (outcome_ == kBinHexOk && !ok) outcome_ = kBinHexCrc;
      done_ = true;
    }
  }

  void Flush(bool last) {
    if (!io_.write(pending_.data(), pending_.size(), last)) outcome_ = kBinHexStopped;
    pending_.clear();
  }

  const BinHexCallbacks& io_;
  uint8_t outcome_ = kBinHexOk;
  bool done_ = false;
  bool end_marker_ = false;
  std::array<uint8_t, 4> group_{};
  int group_count_ = 0;
  bool repeat_pending_ = false;
  bool have_last_ = false;
  uint8_t last_ = 0;
  int stage_ = 0;
  std::vector<uint8_t> header_;
  std::string header_name_;
  bool crc_pending_ = false;
  bool header_released_ = false;
  uint64_t fork_remaining_ = 0;
  std::vector<uint8_t> held_;
  uint16_t crc_ = 0;
  std::array<uint8_t, 2> fork_crc_{};
  int fork_crc_count_ = 0;
  std::vector<uint8_t> pending_;
};

}  // namespace

uint8_t RunBinHexStage(const BinHexCallbacks& io) {
  BinHexPipeline pipeline(io);
  return pipeline.Run();
}

}  // namespace qs
