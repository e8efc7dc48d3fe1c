// BinHex 4.0 file stage: turns the stored symbols of a BinHex chain (one byte
// per coded character: its 6-bit value, 0x80 for the colon that opens or closes
// the block) into the file's data fork. Undoes the 6-to-8-bit packing and the
// run-length coding, checks the header and the data fork CRC, and drops the
// resource fork.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace qs {

// Outcome values of the stage (the file creation outcome codes).
inline constexpr uint8_t kBinHexOk = 0;
inline constexpr uint8_t kBinHexFormat = 1;    // no start marker, header too short, bad lengths
inline constexpr uint8_t kBinHexNoData = 3;    // the data ended before the data fork and its CRC
inline constexpr uint8_t kBinHexRepeat = 4;    // repeat marker without a byte before it, or at the end
inline constexpr uint8_t kBinHexCrc = 5;       // header or data fork CRC wrong
inline constexpr uint8_t kBinHexStopped = 0xFF;  // the source or the sink stopped the stage

// Marker symbol stored for a colon.
inline constexpr uint8_t kBinHexColon = 0x80;
// The data fork is handed to the sink in blocks of this size, and a last
// shorter block (possibly empty) once the fork and its CRC are complete.
inline constexpr size_t kBinHexBlock = 32768;

// CRC-16 with polynomial 0x1021, most significant bit first, start 0, no final
// inversion (XMODEM). Continue a running CRC by passing it as `crc`.
uint16_t Crc16Xmodem(const uint8_t* data, size_t count, uint16_t crc = 0);

// True when `stored` equals the CRC of the covered bytes or that CRC continued
// over two zero bytes (the two forms BinHex encoders write).
bool BinHexCrcMatches(uint16_t crc, uint16_t stored);

struct BinHexCallbacks {
  // Fills `buffer` with up to `maximum` stored symbols; returns the number, 0
  // at the end of the chain, or -1 when reading failed.
  std::function<ptrdiff_t(uint8_t* buffer, size_t maximum)> read;
  // The header's file name, once the header is checked (before any Write).
  std::function<void(std::string_view name)> header_name;
  // A block of the data fork; `last` on the final one. Returns false to stop.
  std::function<bool(const uint8_t* data, size_t count, bool last)> write;
};

// Runs the stage. Returns one of the outcome values above; kBinHexStopped when
// reading failed or the sink refused a block. With a data fork CRC error the
// whole fork has been written before kBinHexCrc is returned; every other error
// stops the output where it is (whole blocks only).
uint8_t RunBinHexStage(const BinHexCallbacks& io);

}  // namespace qs
