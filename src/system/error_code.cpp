/*
 * Maps an error code to the message for the user, putting a common prefix before the critical
 * ones.
 */
#include "system/error_code.h"

namespace qs {

std::string ErrorText(uint8_t code) {
  const char* text = nullptr;
  switch (code) {
    case kErrNone:
    case kErrStop: return {};
    // Returns directly because an abort by the user is not a critical error and must not get the
    // prefix added below.
    case kErrAborted: return "aborted by user";
    case kErrIndexRead: text = "index file read error"; break;
    case kErrIndexWrite: text = "index file write error"; break;
    case kErrCacheOverflow: text = "overflow in database cache"; break;
    case kErrDatabase: text = "error in database"; break;
    case kErrCompress: text = "database could not be compressed"; break;
    case kErrFileRead: text = "file read error"; break;
    case kErrFileWrite: text = "file write error"; break;
    case kErrDiskFull: text = "disk full"; break;
    case kErrMemoryAccess: text = "invalid memory access"; break;
    // Also reached by gaps in the numbering, such as 108.
    default: return "invalid error code";
  }
  return std::string("a critical error occurred: ") + text;
}

}  // namespace qs
