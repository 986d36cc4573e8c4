#pragma once

#include <utility>

// Every source is compiled with this header first (see the top CMakeLists.txt),
// so a QCoro::Task is [[nodiscard]] wherever it is made: a coroutine's task is
// awaited, kept, returned or handed to detach(), never dropped unnamed. (Read
// after QCoro's headers, the mark comes too late and the compiler says that
// the type is already defined: the source is compiled without that option.)
namespace QCoro {
template<typename T>
class [[nodiscard]] Task;
}

// Lets a started coroutine run to its end on its own, with no one awaiting it
// (its result, if any, is dropped); the caller must make sure that what the
// coroutine uses outlives it, or that it checks, after each co_await, that its
// owner is still there (a QPointer) before touching it.
template<typename T>
void detach(QCoro::Task<T> &&task)
{
    [[maybe_unused]] const QCoro::Task<T> running = std::move(task);
}
