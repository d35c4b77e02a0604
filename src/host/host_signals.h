// Signals of the host: requests to end (SIGINT, SIGQUIT, SIGTERM, SIGHUP),
// to stop (SIGTSTP) and to go on (SIGCONT). The handlers only note them;
// the foreground acts on them at its next poll, where every note can be
// silenced and the terminal given back the usual way. A write to a pipe
// whose reader went away (SIGPIPE) fails instead of ending the program.
#pragma once

#include <atomic>

// Installs the handlers before the terminal library starts, so that its own
// handlers for these signals are never put in. An end request is stored in
// *end_request (the signal's number); after each signal wake (which must be
// safe in a signal handler) wakes the foreground.
void host_signals_install(std::atomic<int>* end_request, void (*wake)());
// A stop request since the last call.
bool host_signals_take_stop();
// A continue since the last call (the process was stopped and goes on).
bool host_signals_take_continue();
// Stops the process now, as the terminal's stop key would, until SIGCONT.
void host_signals_stop_now();
// Around a child process: the keys that interrupt or quit are the child's
// alone (the player waits for it, as a shell does).
void host_signals_child_begin();
void host_signals_child_end();
// In the child between fork and exec: every signal as a new program expects.
void host_signals_child_defaults();
