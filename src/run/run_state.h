// Run state: the command set, the arguments and the start time of one run.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace qs {

enum CommandBit : uint16_t {
  CmdReadIni = 0x0001,
  CmdReadDir = 0x0002,
  CmdCheckDir = 0x0004,
  CmdExpandFiles = 0x0008,
  CmdMemory = 0x0010,
  CmdOpenDatabase = 0x0020,
  CmdVerify = 0x0040,
  CmdIniOkay = 0x0080,
  CmdList = 0x0100,
  CmdDecodeInput = 0x0200,
  CmdAnalyse = 0x0400,
  CmdCreateFiles = 0x0800,
  CmdManual = 0x1000,
  CmdSummary = 0x2000,
  CmdUsage = 0x4000,
  CmdStop = 0x8000,
};

struct RunState {
  std::vector<std::string> args;  // args[0] = program path, then the arguments as passed
  uint16_t command_set = 0;       // CommandSet
  std::string command_path;       // CommandPath: the last file argument, or the whole -R argument
  std::vector<std::string> input_paths;  // every file argument, in order
  std::string extract_override;   // ExtractOverride, ends with "/" when set
  std::string prescan_pattern;    // -R: the text after the first "=", "*.*" without one
  bool x_given = false;           // -X anywhere on the line
  int32_t start_time = 0;         // StartTime, tenths of a second
  uint8_t stage = 0;              // bit the dispatch loop is running
};

}  // namespace qs
