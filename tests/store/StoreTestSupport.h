/*
 * Turns a task into a blocking call for tests: a small coroutine awaits it and keeps its value or
 * its exception, while the caller runs the event loop until one of the two is there.
 */
#pragma once

#include <QCoreApplication>
#include <QCoroTask>

#include <exception>
#include <optional>
#include <type_traits>

namespace qw::test {

// Runs a task to its end, rethrowing its failure (QCoro::waitFor would wait forever).
template<class T>
T await(QCoro::Task<T> task)
{
    // A task without a value has nothing to keep, so a bool marks its end.
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
    std::exception_ptr error;
    auto run = [&]() -> QCoro::Task<> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await task;
                result = true;
            } else {
                result = co_await task;
            }
        } catch (...) {
            error = std::current_exception();
        }
    };
    auto runner = run();
    while (!result && !error)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (error)
        std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*result);
}

} // namespace qw::test
