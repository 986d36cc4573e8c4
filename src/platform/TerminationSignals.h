#pragma once

#include <functional>

// The requests to end the process that the system sends (SIGTERM when the
// desktop session ends, SIGINT from a terminal, SIGHUP).
namespace TerminationSignals {

// From now on such a request quits the application's event loop, so that
// the normal shutdown runs and pending settings reach the disk. Call once,
// after the application object exists.
void quitEventLoopOnRequest();

// The display's connection breaking (the X server gone at the end of a
// session, the connection killed) ends the process at once through exit(),
// from inside Qt or Xlib, with no event loop left to quit, and often first
// from another thread (Qt Quick's renderer, a listener of our own). While an
// object of this class lives, such an exit on the main thread first runs last
// (once), and another thread that finds its display gone waits a few seconds
// for the main thread to do so; the process ends without last only when the
// main thread does not come (it may be waiting for that thread). Its
// destruction (a normal end of main) takes that back.
class AbruptExit
{
public:
    explicit AbruptExit(std::function<void()> last);
    ~AbruptExit();
    AbruptExit(const AbruptExit &) = delete;
    AbruptExit &operator=(const AbruptExit &) = delete;
};

} // namespace TerminationSignals
