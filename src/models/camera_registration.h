#pragma once

#include "models/cloud_cam_api_caller.h"
#include "models/device.h"
#include "models/vesk_api_caller.h"

#include <QLoggingCategory>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <optional>

// One camera's registration once its group and name (or the camera it replaces) are chosen: the
// cloud's connection information for it, handed to the camera's cloud client (after the admin
// login record where the client needs one), then the cloud's camera list read until the camera
// shows up in the group. The registration dialog runs it for its one camera; every record it
// logs goes to its owner's logger, so the owner's log reads as it always did.
class CameraRegistration : public QObject
{
    Q_OBJECT

public:
    enum class Phase { idle, receiving, sending, checking, registered, failed };
    Q_ENUM(Phase)
    // Why a registration failed (`none` unless the phase is `failed`).
    enum class Failure { none, noConnectionInfo, notDelivered, loginRefused, notListed };
    Q_ENUM(Failure)

    // The waits: between two checks of the cloud, the number of checks, and the wait after
    // sending to a camera entered by address (which has no serial number to look for).
    struct Waits
    {
        std::chrono::milliseconds betweenChecks{2000};
        int checks = 15;
        std::chrono::milliseconds addressOnlyCamera{5000};
    };

    // What is registered where.
    struct Target
    {
        Device device;
        QString projectId;
        QString groupId;
        QString name;
        // The cloud camera this one takes the place of (its name and group are `name` and
        // `groupId` then).
        std::optional<QString> replacingCameraId;
        bool adminPasswordNeeded = false;
        QString adminPassword;
    };

    using LogCategory = const QLoggingCategory &(*)();

    // `client` is the camera's cloud-client caller; its address is set to the device's.
    CameraRegistration(CloudCamAPICaller *cloud, VeskAPICaller *client, LogCategory log, QObject *parent = nullptr);

    // The request, then `sendAndCheck`. A failure of the cloud's request itself is raised.
    QCoro::Task<> run(Target target, Waits waits);
    // The posts to the camera with the connection information received, then the checks.
    QCoro::Task<> sendAndCheck(Target target, Waits waits);

    Phase phase() const { return phase_; }
    Failure failure() const { return failure_; }
    // The checks made so far.
    int checksMade() const { return checksMade_; }
    // The connection information received (a credential: never logged).
    const QString &connectionInfo() const { return connectionInfo_; }

    // The two log lines of a camera found in the group.
    static void logMatch(LogCategory log, const Camera &camera, const QString &serialNumber, const QString &groupId);

signals:
    // The phase or the count of checks changed.
    void changed();

private:
    void setPhase(Phase phase);
    void fail(Failure failure);

    QPointer<CloudCamAPICaller> cloud_;
    VeskAPICaller *client_;
    LogCategory log_;
    Phase phase_ = Phase::idle;
    Failure failure_ = Failure::none;
    int checksMade_ = 0;
    QString connectionInfo_;
};
