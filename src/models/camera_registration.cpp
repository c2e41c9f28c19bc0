#include "models/camera_registration.h"

#include <QCoro/QCoroTimer>

CameraRegistration::CameraRegistration(CloudCamAPICaller *cloud, VeskAPICaller *client, LogCategory log,
                                       QObject *parent)
    : QObject(parent)
    , cloud_(cloud)
    , client_(client)
    , log_(log)
{
}

void CameraRegistration::setPhase(Phase phase)
{
    phase_ = phase;
    emit changed();
}

void CameraRegistration::fail(Failure failure)
{
    failure_ = failure;
    setPhase(Phase::failed);
}

void CameraRegistration::logMatch(LogCategory log, const Camera &camera, const QString &serialNumber,
                                  const QString &groupId)
{
    qCInfo(log).noquote() << QStringLiteral("serialNumber: ") + camera.serialNumber + QStringLiteral(" == ")
                                 + serialNumber;
    qCInfo(log).noquote() << QStringLiteral("cameraGroup: ") + camera.cameraGroup + QStringLiteral(" == ") + groupId;
}

QCoro::Task<> CameraRegistration::run(Target target, Waits waits)
{
    QPointer<CameraRegistration> self(this);
    checksMade_ = 0;
    failure_ = Failure::none;
    setPhase(Phase::receiving);
    if (!cloud_)
        throw CloudTransportException(QStringLiteral("no cloud client"));
    const QString project = target.projectId;
    const QString group = target.groupId;
    const QString name = target.name;
    const std::optional<QString> replacing = target.replacingCameraId;
    const QString received = co_await cloud_->startCameraRegistration(project, group, name, replacing);
    if (!self)
        co_return;
    connectionInfo_ = received;
    // The information itself is a credential for the camera: its length only.
    qCInfo(log_).noquote() << QStringLiteral("_connectionInfo: ") + QString::number(connectionInfo_.size());
    if (connectionInfo_.isEmpty()) {
        // The cloud answered without it (an error answer): there is nothing a camera could
        // register with, so nothing is posted to it.
        qCCritical(log_).noquote() << QStringLiteral("No connection info from the cloud.");
        fail(Failure::noConnectionInfo);
        co_return;
    }
    co_await sendAndCheck(std::move(target), waits);
}

QCoro::Task<> CameraRegistration::sendAndCheck(Target target, Waits waits)
{
    QPointer<CameraRegistration> self(this);
    setPhase(Phase::sending);
    client_->ipAddress = target.device.ipAddress;
    // A POST that did not reach the camera cannot have registered it: a failure at once, not
    // checks that could only end in the same failure 30 seconds later.
    if (target.adminPasswordNeeded) {
        const QString password = target.adminPassword;
        const bool delivered = co_await client_->setLogInInfo(password);
        if (!self)
            co_return;
        if (!delivered) {
            qCCritical(log_).noquote() << QStringLiteral("exception: the log in info was not delivered");
            fail(Failure::notDelivered);
            co_return;
        }
        qCCritical(log_).noquote() << QStringLiteral("Log in info sent.");
    }
    const QString info = connectionInfo_;
    const bool delivered = co_await client_->setConnectionInfo(info);
    if (!self)
        co_return;
    if (!delivered) {
        qCCritical(log_).noquote() << QStringLiteral("exception: the connection info was not delivered");
        fail(Failure::notDelivered);
        co_return;
    }
    qCCritical(log_).noquote() << QStringLiteral("Connection info sent. ") + QString::number(info.size());

    setPhase(Phase::checking);
    const QString serialNumber = target.device.serialNumber;
    if (serialNumber.isEmpty()) {
        // A camera entered by address has no serial number to look for.
        co_await QCoro::sleepFor(waits.addressOnlyCamera);
        if (!self)
            co_return;
        setPhase(Phase::registered);
        co_return;
    }
    for (int count = 0; count < waits.checks; ++count) {
        qCInfo(log_).noquote() << QStringLiteral("check count: ") + QString::number(count);
        co_await QCoro::sleepFor(waits.betweenChecks);
        if (!self || !cloud_)
            co_return;
        checksMade_ = count + 1;
        emit changed();
        const QString groupId = target.groupId;
        const QString project = target.projectId;
        Listing<Camera> listed;
        QString connectionError;
        try {
            // A 401 goes through the client's token refresh first.
            listed = co_await cloud_->listCameras(project);
        } catch (const CloudTransportException &error) {
            // The cloud out of reach for a moment: the next check may find it again.
            connectionError = QString::fromUtf8(error.what());
        }
        if (!self)
            co_return;
        if (connectionError.isEmpty() && listed.outcome == ListingOutcome::notSignedIn) {
            // The login no longer works, even after a refresh: no later check can see the camera.
            qCCritical(log_).noquote() << QStringLiteral("The cloud refused the login during the checks.");
            fail(Failure::loginRefused);
            co_return;
        }
        if (connectionError.isEmpty() && listed.outcome == ListingOutcome::unusableAnswer)
            connectionError = QStringLiteral("an answer without the camera list");
        if (!connectionError.isEmpty()) {
            qCCritical(log_).noquote() << QStringLiteral("exception: ") + connectionError;
            continue;
        }
        for (const Camera &camera : std::as_const(listed.records)) {
            if (camera.serialNumber == serialNumber && camera.cameraGroup == groupId) {
                logMatch(log_, camera, serialNumber, groupId);
                setPhase(Phase::registered);
                co_return;
            }
        }
    }
    fail(Failure::notListed);
}
