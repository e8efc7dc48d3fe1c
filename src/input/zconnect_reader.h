// The reader of ZConnect buffers.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace qs {

struct InputContext;

// ZConnect buffer: header lines, an empty line, a body of LEN: bytes.
void ReadZConnect(const InputContext& context);

// The value of a ZConnect header line: the text behind the key and the blanks
// and tabs after it.
std::string_view HeaderValue(std::string_view line, size_t key_length);
// "LEN: " + the new length, padded with zeros after "LEN: " to the old width.
std::string LengthHeader(int64_t length, size_t old_width);

}  // namespace qs
