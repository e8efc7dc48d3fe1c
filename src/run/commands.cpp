#include "run/commands.h"

#include "console/console_output.h"
#include "run/session.h"

namespace qs {

void ReportConfigOkay(Session& s) { s.out.PrintLine("INI file is okay"); }

}  // namespace qs
