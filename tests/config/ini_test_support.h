// Reading INI snippets into a fresh session, for the configuration tests.
#pragma once
#include <functional>
#include <memory>
#include <string>

#include "config/config_reader.h"
#include "run/session.h"
#include "support/test_support.h"

namespace qs::test {

// The three directories every valid configuration needs, relative to the INI.
inline const std::string kBaseGeneral =
    "[GENERAL]\n"
    "DATABASEPATH=db\n"
    "EXTRACTPATH=ex\n"
    "EXTRACTBADPATH=bad\n";
inline constexpr int kBaseLines = 4;

struct IniOutcome {
  std::unique_ptr<Session> session = std::make_unique<Session>();
  std::string output;
  bool file_named = false;  // an error message ended with "INI file: <path>"
  uint8_t code() const { return session->error.Get(); }
};

// Writes `text` as QORVSIFT.INI into `dir` and reads it into a new session.
// `prepare` may adjust the fresh session first.
inline std::unique_ptr<IniOutcome> ReadIni(const TempDir& dir, const std::string& text,
                                           const std::function<void(Session&)>& prepare = {}) {
  auto outcome = std::make_unique<IniOutcome>();
  outcome->session->out.capture = &outcome->output;
  if (prepare) prepare(*outcome->session);
  WriteWholeFile(dir / "QORVSIFT.INI", text);
  ConfigContext config = ConfigOf(*outcome->session);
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

}  // namespace qs::test
