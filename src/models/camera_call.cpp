/*
 * Turns camera failures into plain results, and repeats an asynchronous probe until it settles,
 * its deadline passes or its owner is destroyed.
 */
#include "models/camera_call.h"

#include "models/exception_types.h"

#include <QLoggingCategory>

#include <QCoro/QCoroTimer>

#include <algorithm>

Q_LOGGING_CATEGORY(lcCameraCall, "camera_call")

void CameraCall::logFailure(const std::type_info &type)
{
    qCInfo(lcCameraCall).noquote() << QStringLiteral("camera call failed: ") + readableTypeName(type);
}

QCoro::Task<bool> attempt(QCoro::Task<> task)
{
    try {
        co_await std::move(task);
        co_return true;
    } catch (const LocalDeviceError &error) {
        // An exception of any other type passes on to whoever awaits.
        CameraCall::logFailure(typeid(error));
    }
    co_return false;
}

QCoro::Task<PollEnd> pollUntil(const QObject *owner, QDeadlineTimer deadline, std::chrono::milliseconds interval,
                               std::function<QCoro::Task<Probe>()> probe)
{
    const QPointer<const QObject> alive(owner);
    for (;;) {
        const Probe found = co_await probe();
        // Checked before the answer is read, so a destroyed owner outranks even `done`.
        if (!alive)
            co_return PollEnd::ownerGone;
        if (found == Probe::done)
            co_return PollEnd::done;
        if (found == Probe::failed)
            co_return PollEnd::failed;
        if (deadline.hasExpired())
            co_return PollEnd::expired;
        // With 300 ms left and an interval of 1000 ms, the sleep is 300 ms, and the probe is asked
        // once more.
        const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline.remainingTimeAsDuration());
        co_await QCoro::sleepFor(std::min(interval, remaining));
        if (!alive)
            co_return PollEnd::ownerGone;
    }
}
