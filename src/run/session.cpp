// The wiring of one run's state.
#include "run/session.h"

#include "logs/run_statistics.h"
#include "run/memory_stage.h"

namespace qs {

// The callbacks set here keep this session's address or that of its screen, so a copied or moved
// session would leave them pointing at the old one.
Session::Session() {
  files.error = &error;
  Screen* window_screen = &screen;
  // The file table calls this in pairs, true before and false after releasing a file with 8 or
  // more cached blocks, which is 256 KB at 32768 bytes each.
  files.flush_notice = [window_screen](bool show) {
    if (show) {
      OpenWindow(*window_screen, 26, 3, 0x1F, 1);
      WriteAt(*window_screen, 2, 1, 0x1F, "flushing disk cache...");
    } else {
      CloseWindow(*window_screen);
    }
  };
  db.reports.memory_use = [this] {
    // completes the "Using up to N kb RAM" line of a decoding run
    if ((run.command_set & CmdDecodeInput) != 0) ReportMemoryUse(*this);
  };
  // With the bit cleared, the dispatch loop skips the verify stage if it hasn't reached it yet.
  db.reports.checking = [this] { run.command_set &= static_cast<uint16_t>(~CmdVerify); };
  db.reports.last_close = [this](IndexHeader& header) {
    // CmdSummary has no stage procedure; its bit takes effect here.
    if ((run.command_set & CmdSummary) != 0) {
      ShowSummaryOrNothing(stats, out, LoggerOf(*this), run.start_time, header.statistics_since,
                           header.lifetime);
    }
  };
}

Session::operator DatabaseContext() { return {db, files, error, out, screen, LoggerOf(*this)}; }

// The manual flag is worked out at the conversion, so a context already built doesn't follow later
// changes to the command set.
Session::operator OutputContext() {
  return {{db, files, error, out, screen, LoggerOf(*this)},
          output,
          stats,
          areas,
          netmail,
          run.args,
          run.extract_override,
          run.x_given,
          (run.command_set & CmdManual) != 0};
}

Session::operator ScanContext() {
  return {scanner, db, files, error, stats, settings, areas, clock, input, input};
}

ConfigContext ConfigOf(Session& session) {
  return {session.settings, session.areas, session.netmail, OutboundSetUpOf(session.bink),
          session.out,      session.screen, session.error};
}

InputContext InputOf(Session& session) {
  return {session,       session.input, session.netmail, LoggerOf(session),
          session.out,   session.screen, session.run.start_time};
}

}  // namespace qs
