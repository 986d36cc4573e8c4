#pragma once

#include <QCoroTask>

#include <optional>

namespace AwaitTask {

template<typename T>
QCoro::Task<> keepResult(QCoro::Task<T> task, std::optional<T> *result)
{
    result->emplace(co_await std::move(task));
}

} // namespace AwaitTask

// Runs a coroutine to its end in a nested event loop and gives its result.
template<typename T>
T awaitTask(QCoro::Task<T> &&task)
{
    std::optional<T> result;
    QCoro::waitFor(AwaitTask::keepResult(std::move(task), &result));
    return std::move(*result);
}

inline void awaitTask(QCoro::Task<> &&task)
{
    QCoro::waitFor(std::move(task));
}
