// Text files, and the message fields every reader fills.
#include "config/settings.h"
#include "decode/block_scanner.h"
#include "decode/message_shortening.h"
#include "input/fido_reader.h"
#include "input/input_files.h"
#include "input/line_reader.h"
#include "input/text_reader.h"
#include "input/zconnect_reader.h"
#include "input/input_context.h"
#include "logs/run_statistics.h"
#include "system/error_code.h"

namespace qs {

// Reads a text file as a run of messages divided at mark lines, and holds the helpers that reset
// and fill the part record for a message. The message fields live in input.message and the record
// in the scanner. StartMessageRecord clears both, a reader sets the fields, StoreMessageFields
// copies them with length limits, and BeginMessage follows. ReadTextFile then sends lines to the
// scanner until a mark line or the end of input, where it sets body_end and calls EndMessage.
void StartMessageRecord(const InputContext& context) {
  context.scanner.part = PartRecord{};
  MessageContext& m = context.input.message;
  m.subject.clear();
  m.area.clear();
  m.part_mark.clear();
  m.address = FidoAddress{};
  m.recipient_name.clear();
  m.source_directory.clear();
  m.netmail_match = false;
  m.fido_netmail = false;
  context.input.body_end = -1;
}

void StoreMessageFields(const InputContext& context) {
  const MessageContext& m = context.input.message;
  PartRecord& part = context.scanner.part;
  part.subject = m.subject.substr(0, kSubjectMax);
  part.part_mark = m.part_mark.substr(0, kPartMarkMax);
  part.recipient_name = m.recipient_name.substr(0, kRecipientMax);
  StoreDestinationFields(context);
}

void StoreDestinationFields(const InputContext& context) {
  const MessageContext& m = context.input.message;
  PartRecord& part = context.scanner.part;
  part.area = m.area.substr(0, kAreaMax);
  // A message without this flag leaves the record's address, source directory and input kind
  // untouched, so the defaults from StartMessageRecord remain in them.
  if (m.fido_netmail) {
    part.address = m.address;
    part.source_directory = m.source_directory.substr(0, kSourceDirMax);
    part.input_kind = m.kind;
  }
}

void ReadTextFile(const InputContext& context) {
  InputState& input = context.input;
  MessageContext& m = input.message;
  const std::string& mark = context.settings.TEXTMARK;
  StartMessageRecord(context);
  m.area = "-";
  m.subject = "(text file)";
  m.part_mark = "(text file)";
  m.message_start = 0;
  StoreMessageFields(context);
  BeginMessage(context);
  while (input.state == ReadMore && context.error.Ok()) {
    ReadLine(context, LineText);
    const std::string& line = input.line;
    if (line.empty()) {
      // An empty piece that belongs to a long line is not an empty line of the text, so the
      // scanner is not told of one.
      if (!input.line_long) ScanEmptyLine(context.scanner);
      continue;
    }
    // In the first piece of a message/partial posting, the encapsulated
    // message's own "Subject:" line starts no new message.
    if (!mark.empty() && LineStartsWith(line, mark) && !InEncapsulatedHeader(context.scanner)) {
      input.body_end = input.line_position;  // the message ends in front of this line
      EndMessage(context);
      // With the mark "Subject:" the line "Subject: photo.jpg" gives "photo.jpg", cut at 80
      // characters. The area stays "-" for every message of the file.
      m.subject = std::string(HeaderValue(line, mark.size()).substr(0, 80));
      m.part_mark = m.subject;
      m.message_start = input.out.Position();
      StoreMessageFields(context);
      BeginMessage(context);
      // Messages are counted at mark lines, so the text before the first mark adds nothing here.
      context.stats.messages_read += 1;
      context.stats.messages_scanned += 1;
      input.file.messages += 1;
      input.file.scanned += 1;
      if (input.file.messages % 10 == 0) RefreshInputProgress(input, context.stats);
    } else {
      ScanLine(context, line);
    }
  }
  input.body_end = input.out.Position();
  EndMessage(context);
  // A file can yield more decoded files than it has mark lines. With 0 messages and 2 decoded
  // files, missing is 2 and both totals rise by 2. The test also keeps the unsigned subtraction
  // from wrapping.
  if (input.file.decoded > input.file.messages) {
    uint32_t missing = input.file.decoded - input.file.messages;
    context.stats.messages_read += missing;
    context.stats.messages_scanned += missing;
    input.file.messages = input.file.decoded;
    input.file.scanned = input.file.decoded;
  }
}

}  // namespace qs
