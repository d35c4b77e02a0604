// What the sinks report while the program runs (a recording that cannot be
// written, trouble on a sink's own thread): a line on standard error while
// the terminal is the user's. While the PC-98 screen has the terminal such a
// line would land in the middle of the screen, so the report is held, shown
// on the status line, and written once the terminal is given back.
#pragma once

#include <string>

struct SinkRouter;

// The router's reports go here from now on (from any thread); forgets
// reports held before.
void host_reports_install(SinkRouter& r);
// The PC-98 screen took the terminal (true) or gave it back (false: the
// reports held meanwhile are written, in order).
void host_reports_screen(bool taken);
// The last report without the program's name, for the status line; "" when
// none came.
std::string host_reports_latest();
// A line of the host's own for standard error (a song a list skipped):
// written now, or held like a report while the PC-98 screen has the
// terminal; never shown on the status line.
void host_reports_write(const std::string& line);
