// ZConnect buffers.
#include <string>

#include "config/settings.h"
#include "decode/block_scanner.h"
#include "decode/message_shortening.h"
#include "config/area_matching.h"
#include "input/fido_reader.h"
#include "input/input_files.h"
#include "input/line_reader.h"
#include "input/text_reader.h"
#include "input/zconnect_reader.h"
#include "input/input_context.h"
#include "logs/run_statistics.h"
#include "system/error_code.h"

namespace qs {

// Reads a ZConnect buffer message by message, decodes the bodies of the chosen areas and corrects
// the length header when a body has changed. ReadZConnect collects area, subject and length from
// the header lines, then switches the input to a counted body and passes its lines to the scanner
// or just reads past them. HeaderValue cuts the values out of the header lines. LengthHeader
// builds the replacement header, which is written back over the old one after EndMessage.
std::string_view HeaderValue(std::string_view line, size_t key_length) {
  size_t i = key_length;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  // The key length may lie beyond the end of the line. The start is limited to the line's size
  // because substr throws for a larger one.
  return line.substr(i < line.size() ? i : line.size());
}

std::string LengthHeader(int64_t length, size_t old_width) {
  std::string text = "LEN: " + std::to_string(length);
  // Index 5 is just behind "LEN: ". Length 950 with an old width of 9 becomes "LEN: 0950", so the
  // header keeps its width. A text that is already wider is returned as it is.
  if (text.size() < old_width) text.insert(5, old_width - text.size(), '0');
  return text;
}

void ReadZConnect(const InputContext& context) {
  InputState& input = context.input;
  MessageContext& m = input.message;
  enum : uint8_t { kEmp = 1, kBet = 2, kLen = 4, kAll = 7 };
  while (input.state == ReadMore && context.error.Ok()) {
    StartMessageRecord(context);
    m.message_start = input.out.Position();
    uint8_t flags = 0;
    int64_t len_position = -1;
    size_t len_width = 0;
    int64_t body_length = 0;
    do {
      ReadLine(context, LineText);
      const std::string& line = input.line;
      if (LineStartsWith(line, "EMP:")) {
        std::string_view value = HeaderValue(line, 4);
        // "/ABC/DEF" gives the area "ABC/DEF". A value without the slash is a netmail recipient,
        // and there the 80 characters include the "NETMAIL: " prefix.
        if (!value.empty() && value[0] == '/') {
          m.area = std::string(value.substr(1, 80));
        } else {
          m.area = ("NETMAIL: " + std::string(value)).substr(0, 80);
        }
        flags |= kEmp;
      } else if (LineStartsWith(line, "BET:")) {
        m.subject = std::string(HeaderValue(line, 4).substr(0, 80));
        m.part_mark = m.subject;
        flags |= kBet;
      } else if (LineStartsWith(line, "LEN:")) {
        len_position = input.line_position;
        len_width = line.size();
        body_length = ParseNumber(HeaderValue(line, 4));
        flags |= kLen;
      }
    } while (input.state == ReadMore &&
             !(flags == kAll && input.line.empty() && !input.line_long) && context.error.Ok());
    // Input that stops before the body can be read still counts as a message read, but not as one
    // scanned.
    if (input.state != ReadMore || !context.error.Ok()) {
      context.stats.messages_read += 1;
      input.file.messages += 1;
      break;
    }
    // The count has to be in place before the first body line is read. A length of zero runs
    // neither body loop.
    input.remaining = body_length;
    input.counted_body = true;
    StoreMessageFields(context);
    if (IsDecodeArea(context.areas, m.area)) {
      BeginMessage(context);
      while (input.state == ReadMore && input.remaining > 0 && context.error.Ok()) {
        ReadLine(context, LineText);
        if (!input.line.empty()) ScanLine(context, input.line);
      }
      input.body_end = input.out.Position();
      EndMessage(context);
      // The new length is known only now, as the output position minus the body's start: 1450 -
      // 500 gives 950. len_width is the old line's full width, so exactly that line is replaced.
      if (m.message_modified && len_position >= 0) {
        std::string header = LengthHeader(input.out.Position() - m.body_start, len_width);
        if (!ReplaceOutputRange(input, len_position, len_position + static_cast<int64_t>(len_width),
                                header)) {
          context.error.SetIfClear(kErrFileWrite);
        }
      }
      context.stats.messages_scanned += 1;
      input.file.scanned += 1;
    } else {
      while (input.state == ReadMore && input.remaining > 0 && context.error.Ok())
        ReadLine(context, LineText);
    }
    // The next header is read by lines and not by count, so counting ends before the loop goes
    // round.
    input.counted_body = false;
    context.stats.messages_read += 1;
    input.file.messages += 1;
    if (input.file.messages % 10 == 0) RefreshInputProgress(input, context.stats);
  }
}

}  // namespace qs
