#pragma once

// For the tests of the user-interface targets only: it names a type of orvane_uis.
#include "fakes/test_cloud.h"
#include "localization/app_localizations.h"
#include "models/cloud_cam_api_caller.h"
#include "support/await_task.h"
#include "support/log_capture.h"
#include "support/recording_browser.h"
#include "uis/app_states.h"
#include "uis/home_page.h"

#include <QDateTime>
#include <QTest>

#include <memory>

// The ground of the tests that drive a home page's cloud login: the in-process cloud simulator
// over HTTPS with two projects ("Head office", and "Warehouse" with the group "Dock" and its
// camera "Dock 1"), the real secure store of the test session (gnome-keyring), a stand-in
// browser for each new cloud client, and one log for the whole suite.
//
// A test class derives from it after QObject and calls `setUpCloud` from initTestCase,
// `resetBetweenTests` from init and `tearDownCloud` from cleanupTestCase.
class CloudAccountFixture
{
protected:
    std::unique_ptr<TestCloud> cloud_;
    std::unique_ptr<LogCapture> log_;
    QString firstProject_;
    QString secondProject_;
    // The browser of the latest client from `makeCaller`.
    std::shared_ptr<RecordingBrowser> browser_;

    void setUpCloud()
    {
        log_ = std::make_unique<LogCapture>();
        cloud_ = std::make_unique<TestCloud>(QStringLiteral("UIclient0123456789abcdefg"),
                                             QStringLiteral("UIsecret0123456789abcdefg"));
        const QString started = cloud_->startHttps();
        QVERIFY2(started.isEmpty(), qPrintable(started));
        firstProject_ = cloud_->addProject(QStringLiteral("Head office"));
        secondProject_ = cloud_->addProject(QStringLiteral("Warehouse"));
        const QString group = cloud_->addCameraGroup(secondProject_, QStringLiteral("Dock"));
        cloud_->addCamera(secondProject_, group, QStringLiteral("Dock 1"), QStringLiteral("OV-100"),
                          QStringLiteral("SN0001"));
    }

    // Each test starts logged out in English, with a cloud that answers as it should and
    // nothing in the secure store.
    void resetBetweenTests()
    {
        AppLocalizations::setCurrent(lookupAppLocalizations(QStringLiteral("en")));
        CommonState *common = AppStates::commonStateProvider();
        common->setLoggedIn(false);
        common->setCurrentProjectID(QString());
        common->setSearching(false);
        cloud_->clearRawAnswers();
        cloud_->clearStalled();
        cloud_->clearRequests();
        cloud_->setTokenAnswer(FakeCloud::TokenAnswer::Tokens);
        CloudCamAPICaller cleaner(cloud_->connection(cloud_->host(), false));
        awaitTask(cleaner.removeSaved());
    }

    // Nothing secret in the log of the whole suite, and nothing left in the secure store.
    void tearDownCloud()
    {
        for (const QString &secret : cloud_->secrets())
            QVERIFY2(!log_->contains(secret), "a secret reached the log");
        CloudCamAPICaller cleaner(cloud_->connection(cloud_->host(), false));
        awaitTask(cleaner.removeSaved());
    }

    CloudCamAPICaller *makeCaller(const QString &host = QString())
    {
        auto *caller = new CloudCamAPICaller(cloud_->connection(host.isEmpty() ? cloud_->host() : host));
        browser_ = std::make_shared<RecordingBrowser>();
        caller->setBrowserOpener(browser_);
        return caller;
    }

    // Stores tokens in the secure store as an earlier run would have left them.
    void storeTokens(qint64 expiresFromNowMs)
    {
        CloudCamAPICaller caller(cloud_->connection(cloud_->host(), false));
        const auto [access, refresh] = cloud_->issueTokens();
        caller.setTokens(access, QDateTime::currentMSecsSinceEpoch() + expiresFromNowMs, refresh);
        awaitTask(caller.save());
    }

    // What the secure store holds now: {access token, expiry, refresh token}.
    QStringList storedTokens()
    {
        CloudCamAPICaller caller(cloud_->connection(cloud_->host(), false));
        awaitTask(caller.load());
        return {caller.accessToken(), QString::number(caller.expires()), caller.refreshToken()};
    }

    static void waitForStartup(HomePage &page)
    {
        QTRY_VERIFY_WITH_TIMEOUT(page.state()->account->startupFinished, 20000);
    }

    // A home page shown with a login from an earlier run (valid for an hour), once its start-up
    // has read it.
    std::unique_ptr<HomePage> signedInHome()
    {
        storeTokens(3600 * 1000);
        auto home = std::make_unique<HomePage>(makeCaller());
        home->show();
        waitForStartup(*home);
        return home;
    }
};
