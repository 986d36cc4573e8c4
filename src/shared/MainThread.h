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

} // namespace MainThread
