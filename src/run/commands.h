// Small stages of the command dispatch: the configuration test.
#pragma once

namespace qs {

struct Session;

// Stage of -T: "INI file is okay".
void ReportConfigOkay(Session& session);

// Stage of -M: the database browser, after the check for an empty database.
void ManualEdit(Session& session);

}  // namespace qs
