// Result codes of the file primitives.
#pragma once
#include <cstdint>
#include <string_view>

namespace qs {

// Result of the last file primitive: 0 = success. The codes follow the classic
// file error numbers where the program tests them; every other failure keeps a
// distinct non-zero code of its own.
using IoStatus = uint16_t;

inline constexpr IoStatus kIoOk = 0;
inline constexpr IoStatus kIoFileNotFound = 2;
inline constexpr IoStatus kIoPathNotFound = 3;
inline constexpr IoStatus kIoTooManyOpen = 4;
inline constexpr IoStatus kIoLocked = 5;            // another process holds the lock
inline constexpr IoStatus kIoPermissionDenied = 13;
inline constexpr IoStatus kIoReadOnly = 19;         // the file system is mounted read-only
inline constexpr IoStatus kIoExists = 80;
inline constexpr IoStatus kIoDiskFull = 112;
inline constexpr IoStatus kIoNotRegularFile = 150;
inline constexpr IoStatus kIoShortTransfer = 151;   // a read or write moved fewer bytes
inline constexpr IoStatus kIoInvalid = 152;         // bad argument (position, size, handle)
inline constexpr IoStatus kIoTooLarge = 153;        // a value does not fit its field
inline constexpr IoStatus kIoOther = 199;

// Maps an errno value to its IoStatus code (the one place that does).
IoStatus StatusFromErrno(int err);
// The same for a failure on a named file: a missing file whose directory does
// not exist either is kIoPathNotFound rather than kIoFileNotFound.
IoStatus StatusFromErrno(int err, std::string_view path);

// The system's reason for a failure, in its own words ("Permission denied"),
// for messages that name a file and say why it failed.
std::string_view IoStatusText(IoStatus s);

// True for the codes that mean the disk (or quota) is full.
inline bool IsDiskFull(IoStatus s) { return s == kIoDiskFull; }

}  // namespace qs
