// Ending the run. Nothing is closed or released on the failure path: the destination
// keeps only the blocks already written, and the process exit reclaims the rest.
#include "cli/run_end.h"

#include "cli/console.h"
#include "cli/report_line.h"
#include "platform/codes.h"
#include "platform/os.h"

void finish(std::uint32_t status) {
  if (finish_console() != 0) os::exit_process(kConsoleUnusable);
  os::exit_process(status);
}

void fail(std::uint32_t code, Location where) {
  char line[kReportLength];
  format_report(code, static_cast<std::uint32_t>(where), line);
  if (console_line(line, kReportLength) != 0) os::exit_process(kConsoleUnusable);
  finish(code);
}
