// Reading INI snippets into fresh configuration state, for the configuration tests.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "config/area_tables.h"
#include "config/config_reader.h"
#include "config/netmail_tables.h"
#include "config/settings.h"
#include "console/console_output.h"
#include "console/screen.h"
#include "forward/bink_out.h"
#include "system/error_code.h"
#include "support/test_support.h"

namespace qs::test {

// The three directories every valid configuration needs, relative to the INI.
inline const std::string kBaseGeneral =
    "[GENERAL]\n"
    "DATABASEPATH=db\n"
    "EXTRACTPATH=ex\n"
    "EXTRACTBADPATH=bad\n";
inline constexpr int kBaseLines = 4;

// What reading an INI fills and uses, without the rest of a run. The
// outbound writer's state is here because [FILTERSETTINGS] sets it up.
struct ConfigParts {
  Settings settings;
  AreaTables areas;
  NetmailTables netmail;
  BinkOut bink;
  ConsoleOutput out;
  Screen screen;
  ErrorCode error;
  ConfigContext Context() { return {settings, areas, netmail, OutboundSetUpOf(bink), out, screen, error}; }
};

struct IniOutcome {
  std::unique_ptr<ConfigParts> config = std::make_unique<ConfigParts>();
  std::string output;
  bool file_named = false;  // an error message ended with "INI file: <path>"
  uint8_t code() const { return config->error.Get(); }
};

// Writes `text` as QORVSIFT.INI into `dir` and reads it into fresh state.
// `prepare` may adjust that state first.
inline std::unique_ptr<IniOutcome> ReadIni(const TempDir& dir, const std::string& text,
                                           const std::function<void(ConfigParts&)>& prepare = {}) {
  auto outcome = std::make_unique<IniOutcome>();
  outcome->config->out.capture = &outcome->output;
  if (prepare) prepare(*outcome->config);
  WriteWholeFile(dir / "QORVSIFT.INI", text);
  ConfigContext config = outcome->config->Context();
  ReadConfigurationFile(config, dir / "QORVSIFT.INI");
  // Every error names the file on its last line; the tests compare the rest.
  const std::string named = "INI file: " + (dir / "QORVSIFT.INI") + "\n";
  std::string& output = outcome->output;
  if (output.size() >= named.size() &&
      output.compare(output.size() - named.size(), named.size(), named) == 0) {
    output.resize(output.size() - named.size());
    outcome->file_named = true;
  }
  return outcome;
}

inline std::string ErrorAt(int line, const std::string& reason) {
  return "error in line " + std::to_string(line) + " of INI file !\nreason: " + reason + "\n";
}

// One row of a table of INI lines: the INI, and either no reason (it reads
// without a word) or the reason it is refused with at `line`. A "$" at the
// start of the reason stands for the INI's directory (with its slash).
struct IniCase {
  std::string ini;
  int line = 0;
  std::string reason;
};

// What a row checks beyond the message and the error code, given the outcome
// and the INI's directory.
using IniCheck = std::function<void(const IniOutcome&, const std::string& dir)>;

struct IniCaseChecks {
  std::function<void(const TempDir&)> make_directories = {};
  IniCheck accepted = {};  // after a row without a reason
  IniCheck refused = {};   // after a row with one
  IniCheck always = {};    // after every row
  // Output may come before the error (the question about a missing
  // directory): the error is then compared from "error in line" on.
  bool output_before_error = false;
};

// Reads the row's INI in a fresh directory and checks it: accepted rows print
// nothing and leave ErrorCode 0, refused rows print exactly their error and
// stop the run.
inline void CheckIniCase(const IniCase& row, const IniCaseChecks& checks) {
  TempDir dir;
  if (checks.make_directories) checks.make_directories(dir);
  auto r = ReadIni(dir, row.ini);
  if (row.reason.empty()) {
    EXPECT_EQ(r->output, "");
    EXPECT_EQ(r->code(), 0);
    if (checks.accepted) checks.accepted(*r, dir.path());
  } else {
    std::string reason = row.reason;
    if (reason[0] == '$') reason = dir.path() + reason.substr(1);
    std::string output = r->output;
    if (checks.output_before_error) {
      const size_t at = output.find("error in line");
      ASSERT_NE(at, std::string::npos) << output;
      output.erase(0, at);
    }
    EXPECT_EQ(output, ErrorAt(row.line, reason));
    EXPECT_EQ(r->code(), kErrStop);
    if (checks.refused) checks.refused(*r, dir.path());
  }
  if (checks.always) checks.always(*r, dir.path());
}

}  // namespace qs::test
