#pragma once

#include <QCoroTask>
#include <QEventLoop>
#include <QTimer>

#include <exception>
#include <optional>
#include <stdexcept>
#include <type_traits>

// Runs a task to its end in a nested event loop and hands back its value, or rethrows what it
// threw (QCoro::waitFor would lose the exception and never return). A task still running after
// `limitMs` throws std::runtime_error, so a broken test fails instead of hanging.
namespace await_task_detail {

template<typename T>
QCoro::Task<> drive(QCoro::Task<T> &task, std::optional<T> &result, std::exception_ptr &error,
                    bool &done, QEventLoop &loop)
{
    try {
        result.emplace(co_await task);
    } catch (...) {
        error = std::current_exception();
    }
    done = true;
    loop.quit();
}

inline QCoro::Task<> driveVoid(QCoro::Task<> &task, std::exception_ptr &error, bool &done,
                               QEventLoop &loop)
{
    try {
        co_await task;
    } catch (...) {
        error = std::current_exception();
    }
    done = true;
    loop.quit();
}

} // namespace await_task_detail

template<typename T>
T awaitTask(QCoro::Task<T> task, int limitMs = 60000)
{
    QEventLoop loop;
    QTimer::singleShot(limitMs, &loop, &QEventLoop::quit);
    std::exception_ptr error;
    bool done = false;
    if constexpr (std::is_void_v<T>) {
        await_task_detail::driveVoid(task, error, done, loop);
        if (!done)
            loop.exec();
        if (!done)
            throw std::runtime_error("task did not finish in time");
        if (error)
            std::rethrow_exception(error);
    } else {
        std::optional<T> result;
        await_task_detail::drive(task, result, error, done, loop);
        if (!done)
            loop.exec();
        if (!done)
            throw std::runtime_error("task did not finish in time");
        if (error)
            std::rethrow_exception(error);
        return std::move(*result);
    }
}
