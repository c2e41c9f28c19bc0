#pragma once

#include "fakes/test_cloud.h"
#include "localization/app_localizations.h"
#include "models/aes_encryption.h"
#include "models/cloud_cam_api_caller.h"
#include "support/await_task.h"
#include "support/log_capture.h"
#include "support/loopback_cameras.h"
#include "support/secret_marker.h"
#include "support/wait_until.h"
#include "uis/app_states.h"
#include "uis/home_page.h"
#include "uis/local_devices_content.h"

#include <QHash>
#include <QHostAddress>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <memory>

// What the registration tests start from: the cloud simulator over HTTPS with a project of two
// camera groups, and callers signed in with its tokens. The end-to-end tests add simulated
// cameras on loopback addresses of their own, found by the program's real search, and the home
// page signed in on the project, with everything logged captured for the secrets check at the
// end. Each step says "" when it went well, else what went wrong (see VERIFY_STEP).
class RegistrationFixture
{
public:
    // The cloud, its project and the project's two groups, in English.
    QString startCloud(const QString &clientId, const QString &clientSecret, const QString &projectName,
                       const QString &firstGroupName, const QString &secondGroupName)
    {
        AppLocalizations::setCurrent(lookupAppLocalizations(QStringLiteral("en")));
        // The admin login record a registration sends is encrypted with it.
        AESEncryption::setKeyTable(AESEncryption::generateKeyTable());
        cloud = std::make_unique<TestCloud>(clientId, clientSecret);
        const QString started = cloud->startHttps();
        if (!started.isEmpty())
            return started;
        project = cloud->addProject(projectName);
        firstGroup = cloud->addCameraGroup(project, firstGroupName);
        secondGroup = cloud->addCameraGroup(project, secondGroupName);
        return QString();
    }

    // A caller of the cloud with its tokens, as after a sign-in; its owner deletes it.
    CloudCamAPICaller *signedInCaller() const
    {
        auto *caller = new CloudCamAPICaller(cloud->connection());
        cloud->signIn(*caller);
        return caller;
    }

    // From here on, everything logged is kept for `stop`'s check.
    void captureLog() { log = std::make_unique<LogCapture>(); }

    // The cameras' probe listener, and the development settings (a copy) with the program's
    // probes sent to it from `localAddress` (an address of the test's own) and the cameras'
    // management API on a port free on `firstCamera`.
    QString listenForCameras(const QString &localAddress, const char *firstCamera)
    {
        if (!folder.isValid())
            return QStringLiteral("no folder for the settings");
        const QString listening = cameras.listen();
        if (!listening.isEmpty())
            return listening;
        lapiPort = freePort(QHostAddress(QString::fromLatin1(firstCamera)));
        return cameras.useInSettings(folder.filePath(QStringLiteral("settings.ini")), localAddress,
                                     {{QStringLiteral("lapiPort"), QString::number(lapiPort)}});
    }

    // A camera at `address` as the end-to-end tests place it, reporting itself to this cloud.
    FakeCameraOptions cameraOptions(const char *address, const char *serial) const
    {
        return LoopbackCameras::options(address, serial, lapiPort, cloud->caFile());
    }

    QString addCamera(const FakeCameraOptions &options)
    {
        QString error;
        if (!cameras.add(options, &error))
            return error.isEmpty() ? QStringLiteral("the camera %1 did not start").arg(options.address.toString()) : error;
        return QString();
    }

    // The paths the camera at `index` (in the order added) was sent POSTs to.
    QStringList posts(int index) const
    {
        QStringList paths;
        for (const FakeVeskService::Request &request : cameras.camera(index)->vesk()->requests())
            if (request.method == "POST")
                paths << QString::fromLatin1(request.path);
        return paths;
    }

    // The home page with a signed-in caller, once its start-up has ended and it has read the
    // user, as after a sign-in: logged in, on the project.
    QString openSignedInHome()
    {
        caller = signedInCaller();
        home = std::make_unique<HomePage>(caller);
        home->resize(900, 640);
        home->show();
        if (!waitUntil([this] { return home->state()->account->startupFinished; }, std::chrono::seconds(60)))
            return QStringLiteral("the home page's start-up did not end");
        if (!awaitTask(home->state()->account->loadUserInformation()))
            return QStringLiteral("the user's information was not read");
        const CommonState *common = AppStates::commonStateProvider();
        if (!common->loggedIn())
            return QStringLiteral("not logged in");
        if (common->currentProjectID() != project)
            return QStringLiteral("the current project is \"%1\", not \"%2\"").arg(common->currentProjectID(), project);
        return QString();
    }

    // The Local tab, while the home page shows it.
    LocalDevicesContent *local() const
    {
        return home ? qobject_cast<LocalDevicesContent *>(home->content()) : nullptr;
    }

    // Whether the Local tab lists a camera at `address`.
    bool listed(const QString &address) const
    {
        if (!local())
            return false;
        for (const Device &device : local()->model()->devices())
            if (device.ipAddress == address)
                return true;
        return false;
    }

    // The project's cameras in the cloud, by serial number.
    QHash<QString, Camera> cloudCameras() const
    {
        QHash<QString, Camera> bySerial;
        for (const Camera &camera : awaitTask(caller->getCameras(project)))
            bySerial.insert(camera.serialNumber, camera);
        return bySerial;
    }

    // Closes the home page, then stops the cameras; whether a secret of the cloud or a marked
    // one (a password) reached the log captured.
    QString stop()
    {
        home.reset();
        cameras.clear();
        if (!log || !cloud)
            return QString();
        for (const QString &secret : cloud->secrets())
            if (log->contains(secret))
                return QStringLiteral("a secret of the cloud reached the log");
        if (log->contains(secretMarker))
            return QStringLiteral("a password reached the log");
        return QString();
    }

    // The settings copy's folder, declared first so that it goes last.
    QTemporaryDir folder;
    std::unique_ptr<TestCloud> cloud;
    QString project;
    QString firstGroup;
    QString secondGroup;

    LoopbackCameras cameras;
    quint16 lapiPort = 0;
    std::unique_ptr<HomePage> home;
    CloudCamAPICaller *caller = nullptr;
    std::unique_ptr<LogCapture> log;
};

// Fails the test with what went wrong when a step of the fixture says something.
#define VERIFY_STEP(step)                                                                          \
    do {                                                                                           \
        const QString problem = (step);                                                            \
        QVERIFY2(problem.isEmpty(), qPrintable(problem));                                          \
    } while (false)
