// Fuzz target: netmail through the netmail filter and the forwarding (file
// attaches or the Binkley-style outbound). The first input byte chooses the
// route and the input kind, the rest is the mail (a Fido packet or a stored
// message). Forwarded files, notices and outbound entries must stay in their
// directories, and the part database stays sound.
#include <string>

#include "fuzz_run.h"
#include "fuzz_targets.h"

namespace qs::fuzz {

int FuzzNetmailForward(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t choice = data[0];
  const std::string mail(reinterpret_cast<const char*>(data + 1), size - 1);
  RunDirectory dir;
  const bool binkley = (choice & 1) != 0;
  const bool stored = (choice & 2) != 0;
  const std::string route = std::string(binkley ? "BINKLEY,385" : "ATTACH,385,913");
  std::string ini = "[NETMAILFILTER]\n+2:*/*\n+Joe User@1:*/*\n-2:240/1234.6\n[END]\n"
                    "[FILTERSETTINGS]\nAKA=2:240/1234\nAKA=21:1/100.7\nOUTBOUNDPATH=" + dir.run() +
                    "outbound\nFILEPATH=" + dir.run() + "fwd\nMINSIZE=" + std::to_string((choice >> 2) & 1 ? 0 : 16) +
                    "\nHOLDDAYS=14\n"
                    "DOMAIN=21,othernet,other\n"
                    "SENDPKT=PKT," + dir.run() + "netout," + route + "\n"
                    "SENDMSG=MSG," + dir.run() + "netout," + route + "\n"
                    "ATTACHMESSAGE=" + ((choice & 8) ? "YES" : "NO") + "\nATTACHPATH=" + ((choice & 16) ? "YES" : "NO") +
                    "\n[END]\n"
                    "[SHORTTEXT]\nThe $TYPE file of $SIZE bytes waits for you at $NODE.\n[END]\n"
                    "[SENDTEXT]\nFile for you: $FILENAME\nHello $USERNAME,\n$FILENAME ($FILESIZE bytes) is held at $NODE\n"
                    "for $HOLDDAYS days.\n[END]\n";
  if (choice & 32) ini += "[MODIFYAREA]\n*,SHORTEN,PKT+MSG\n[END]\n";
  dir.WriteIni(ini);
  const std::string path = dir / (stored ? "mail/1.msg" : "mail/mail.pkt");
  WriteFileBytes(path, mail);

  const RunResult run = RunInProcess(dir, {path});
  CheckNoStrayFiles(dir);
  CheckPartsInsideData(ReadStoredDatabase(dir), "after the forwarding run\n" + run.printed);
  // A second run works off the register of sent files again.
  const RunResult again = RunInProcess(dir, {"-X"});
  CheckNoStrayFiles(dir);
  CheckPartsInsideData(ReadStoredDatabase(dir), "after the second run\n" + again.printed);
  return 0;
}

}  // namespace qs::fuzz
