#pragma once

// The requests to end the process that the system sends (SIGTERM when the
// desktop session ends, SIGINT from a terminal, SIGHUP).
namespace TerminationSignals {

// From now on such a request quits the application's event loop, so that
// the normal shutdown runs and pending settings reach the disk. Call once,
// after the application object exists.
void quitEventLoopOnRequest();

} // namespace TerminationSignals
