#pragma once

#include "shared/DebugLog.h"

// Soft checks of the "main thread only" contracts. A call from another thread
// is a fault of its caller, but no reason to end the application: the check
// logs it, once per place it is made, under the component's tag, and tells
// the callee to recover (refuse, or repost itself to the main thread).
namespace MainThread {

// True on the thread of the application object (or while there is none);
// else logs "<what> called off the main thread" once for this call site.
// The call site comes from the compiler's builtins, which g++ and clang share
// (clang 14, which clangd and clang-tidy use here, has no std::source_location).
bool expect(LogTag tag, const char *what, const char *file = __builtin_FILE(), int line = __builtin_LINE());

// While an object of this class lives, the thread that made it counts as the
// main thread: the process ends while the main thread waits for this one
// (the display gone under Qt Quick's renderer), and this one does the main
// thread's last work.
class StandIn
{
public:
    StandIn();
    ~StandIn();
    StandIn(const StandIn &) = delete;
    StandIn &operator=(const StandIn &) = delete;
};

} // namespace MainThread
