#pragma once

#include "models/local_device_connector.h"

#include <QCoro/QCoroTask>
#include <QDeadlineTimer>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <optional>
#include <typeinfo>

// The one way a dialog calls a camera: a failure of the camera (any `LocalDeviceError`) is a
// value, not an exception, so each call reads as one line and one check:
//
//     const std::optional<QString> url = co_await attempt(login->camera()->getLogsFileURL());
//     if (!self)
//         co_return;
//     if (!url) { /* the dialog's communication error */ }
//
// A call whose failures differ in meaning (a refused key, a camera still restarting) catches
// them itself.

namespace CameraCall {
// Logs a failed call by the type of its exception: its text may quote what the camera sent.
void logFailure(const std::type_info &type);
} // namespace CameraCall

// Awaits `task`; nullopt when the camera failed.
template<typename T>
QCoro::Task<std::optional<T>> attempt(QCoro::Task<T> task)
{
    try {
        co_return co_await std::move(task);
    } catch (const LocalDeviceError &error) {
        CameraCall::logFailure(typeid(error));
    }
    co_return std::nullopt;
}

// Awaits `task`; false when the camera failed.
QCoro::Task<bool> attempt(QCoro::Task<> task);

// What one ask of `pollUntil`'s probe found.
enum class Probe {
    // What is waited for has happened.
    done,
    // Not yet: ask again after the interval.
    again,
    // Waiting cannot help any more.
    failed,
};

// How a `pollUntil` ended.
enum class PollEnd { done, failed, expired, ownerGone };

// Asks `probe` until it answers `done` or `failed`, waiting `interval` between two asks (never
// beyond `deadline`); `expired` once an ask answered `again` after the deadline. The probe is
// always asked at least once. `ownerGone` as soon as `owner` was destroyed during an ask or a
// wait: the caller then returns without touching anything of it.
QCoro::Task<PollEnd> pollUntil(const QObject *owner, QDeadlineTimer deadline, std::chrono::milliseconds interval,
                               std::function<QCoro::Task<Probe>()> probe);
