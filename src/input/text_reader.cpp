// Text files, and the message fields every reader fills.
#include "config/settings.h"
#include "decode/block_scanner.h"
#include "decode/message_shortening.h"
#include "input/fido_reader.h"
#include "input/input_files.h"
#include "input/line_reader.h"
#include "input/text_reader.h"
#include "input/zconnect_reader.h"
#include "run/session.h"

namespace qs {

void StartMessageRecord(Session& session) {
  session.scanner.part = PartRecord{};
  MessageContext& m = session.input.message;
  m.subject.clear();
  m.area.clear();
  m.part_mark.clear();
  m.address = FidoAddress{};
  m.recipient_name.clear();
  m.source_directory.clear();
  m.netmail_match = false;
  m.fido_netmail = false;
  session.input.body_end = -1;
}

void StoreMessageFields(Session& session) {
  const MessageContext& m = session.input.message;
  PartRecord& part = session.scanner.part;
  part.subject = m.subject.substr(0, kSubjectMax);
  part.part_mark = m.part_mark.substr(0, kPartMarkMax);
  part.recipient_name = m.recipient_name.substr(0, kRecipientMax);
  StoreDestinationFields(session);
}

void StoreDestinationFields(Session& session) {
  const MessageContext& m = session.input.message;
  PartRecord& part = session.scanner.part;
  part.area = m.area.substr(0, kAreaMax);
  if (m.fido_netmail) {
    part.address = m.address;
    part.source_directory = m.source_directory.substr(0, kSourceDirMax);
    part.input_kind = m.kind;
  }
}

void ReadTextFile(Session& session) {
  InputState& input = session.input;
  MessageContext& m = input.message;
  const std::string& mark = session.settings.TEXTMARK;
  StartMessageRecord(session);
  m.area = "-";
  m.subject = "(text file)";
  m.part_mark = "(text file)";
  m.message_start = 0;
  StoreMessageFields(session);
  BeginMessage(session);
  while (input.state == ReadMore && session.error.Ok()) {
    ReadLine(session, LineText);
    const std::string& line = input.line;
    if (line.empty()) {
      if (!input.line_long) ScanEmptyLine(session.scanner);
      continue;
    }
    // In the first piece of a message/partial posting, the encapsulated
    // message's own "Subject:" line starts no new message.
    if (!mark.empty() && LineStartsWith(line, mark) && !InEncapsulatedHeader(session.scanner)) {
      input.body_end = input.line_position;  // the message ends in front of this line
      EndMessage(session);
      m.subject = std::string(HeaderValue(line, mark.size()).substr(0, 80));
      m.part_mark = m.subject;
      m.message_start = input.out.Position();
      StoreMessageFields(session);
      BeginMessage(session);
      session.stats.messages_read += 1;
      session.stats.messages_scanned += 1;
      input.file.messages += 1;
      input.file.scanned += 1;
      if (input.file.messages % 10 == 0) RefreshInputProgress(input, session.stats);
    } else {
      ScanLine(session, line);
    }
  }
  input.body_end = input.out.Position();
  EndMessage(session);
  if (input.file.decoded > input.file.messages) {
    uint32_t missing = input.file.decoded - input.file.messages;
    session.stats.messages_read += missing;
    session.stats.messages_scanned += missing;
    input.file.messages = input.file.decoded;
    input.file.scanned = input.file.decoded;
  }
}

}  // namespace qs
