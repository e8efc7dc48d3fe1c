// What the scanner and the shortening work on, handed down by the input
// stage: the scanner's own state, the database's part writer, the run's
// counters and settings, and the mail being read.
#pragma once

#include "decode/scanned_mail.h"

namespace qs {

struct Scanner;
struct Database;
struct BufferedFileTable;
class ErrorCode;
struct RunStatistics;
struct Settings;
struct AreaTables;
struct Clock;

struct ScanContext {
  Scanner& scanner;
  Database& db;              // the part writer's database
  BufferedFileTable& files;  // and file table
  ErrorCode& error;
  RunStatistics& stats;
  const Settings& settings;  // SPLITTEXT, CRITICALSUBJLEN
  const AreaTables& areas;   // the ModifyMode of a message's area
  const Clock& clock;        // the date of a stored part
  ScannedMail& mail;         // the message being scanned and its place in the copy
  MailCopyEditor& copy;      // the shortening's edits of the copy
};

}  // namespace qs
