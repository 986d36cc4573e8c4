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
// from another thread (Qt Quick's renderer, a listener of our own), while the
// main thread may be waiting for that thread. While an object of this class
// lives, the thread that finds the display gone first runs urgent (once; it
// must be safe on any thread), then last runs once: on the main thread when
// it comes within a moment, else on the thread that found the display gone
// (the main thread is then waiting for it). The process ends right after,
// without the libraries' clean-up at exit (which would destroy what Qt
// Quick's renderer still draws with). Its destruction (a normal end of main)
// takes that back.
class AbruptExit
{
public:
    AbruptExit(std::function<void()> urgent, std::function<void()> last);
    ~AbruptExit();
    AbruptExit(const AbruptExit &) = delete;
    AbruptExit &operator=(const AbruptExit &) = delete;
};

} // namespace TerminationSignals
