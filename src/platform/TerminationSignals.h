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
// from inside Qt or Xlib, with no event loop left to quit. While an object of
// this class lives, such an exit on the main thread first runs last (once);
// its destruction (a normal end of main) takes that back.
class AbruptExit
{
public:
    explicit AbruptExit(std::function<void()> last);
    ~AbruptExit();
    AbruptExit(const AbruptExit &) = delete;
    AbruptExit &operator=(const AbruptExit &) = delete;
};

} // namespace TerminationSignals
