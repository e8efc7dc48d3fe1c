// Fuzz target: a QORVSIFT.INI through the configuration check (-T). When
// the check passes and every path of the INI stays inside the run directory,
// a small mail is decoded with it, so the parsed values are used as a run
// uses them.
#include <string>

#include "fuzz_run.h"
#include "fuzz_targets.h"

namespace qs::fuzz {

namespace {
// A name from the INI is used only when it cannot leave the run directory:
// no parent ("..") and no slash except inside a Fido address ("240/1234",
// "*/*"), so no absolute path either.
bool PathsStayInside(const std::string& ini) {
  if (ini.find("..") != std::string::npos) return false;
  auto address_char = [](char c) { return (c >= '0' && c <= '9') || c == '*'; };
  for (size_t i = ini.find('/'); i != std::string::npos; i = ini.find('/', i + 1)) {
    if (i == 0 || i + 1 >= ini.size() || !address_char(ini[i - 1]) || !address_char(ini[i + 1])) return false;
  }
  return true;
}

// Everything a run may write lies below nest/run/ (the INI decides where).
void CheckNothingOutsideRun(const RunDirectory& dir) {
  for (const std::string& file : FilesBelow(dir.root())) {
    QS_FUZZ_CHECK(file.rfind("nest/run/", 0) == 0, "a file outside the run directory: " + file);
  }
}
}  // namespace

int FuzzIniReader(const uint8_t* data, size_t size) {
  const std::string ini(reinterpret_cast<const char*>(data), size);
  RunDirectory dir;
  WriteFileBytes(dir / "QORVSIFT.INI", ini);
  const RunResult check = RunInProcess(dir, {"-T"});
  CheckNothingOutsideRun(dir);
  if (check.exit_code != 0 || !PathsStayInside(ini)) return 0;

  const std::string mail = dir / "mail/probe.txt";
  WriteFileBytes(mail,
                 "Subject: probe.bin\n~before\nbegin 644 probe.bin\n#86)C\n`\nend\n~after\n"
                 "Subject: second\n~text only\n");
  RunInProcess(dir, {mail});
  CheckNothingOutsideRun(dir);
  return 0;
}

}  // namespace qs::fuzz
