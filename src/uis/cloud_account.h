#pragma once

#include "models/cloud_cam_api_caller.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include <memory>

class QWidget;

// The person's cloud session: the program's one cloud client (which keeps the tokens), the
// user's e-mail address and projects, and whether the start-up check of the stored login has
// run. It is the only writer of CommonState's `loggedIn` and `currentProjectID`, which the
// screens watch, and the one place where a session that the cloud ends (its refresh token
// refused) turns into the logged-out state and one notice.
class CloudAccount : public QObject
{
    Q_OBJECT

public:
    // Takes `caller` over (a new one from the settings when null). The client outlives the
    // account while one of the account's operations still waits on it, so that operation never
    // resumes into a client that is gone.
    explicit CloudAccount(CloudCamAPICaller *caller = nullptr, QObject *parent = nullptr);
    ~CloudAccount() override;

    CloudCamAPICaller *apiCaller() const { return caller_.get(); }
    // The window the account's notices show in (the home page).
    void setNoticeWindow(QWidget *window) { noticeWindow_ = window; }

    QString userEmail;
    QList<Project> projects; // in the order the cloud gave them
    // The start-up check of the stored login has run: logging in may begin.
    bool startupFinished = false;

    static bool loggedIn();
    static QString currentProjectID();

    // Start-up: the stored tokens (refreshed when expired) give the user without a browser.
    QCoro::Task<> initAsync();
    // Reads the user's e-mail and projects and sets the logged-in state; true on success.
    // Without an access token nothing is sent: the person is not logged in.
    QCoro::Task<bool> loadUserInformation();
    // Leaves the logged-in state without asking the cloud (a sign-in that gave no token).
    void setLoggedOut();
    void setCurrentProjectID(const QString &id);

    // A log-out: deletes the stored login, then drops the tokens in memory and leaves the
    // logged-in state, whatever the store did. True when nothing of the login is left in the
    // store (also when there is no store at all, so nothing was kept); false when the store
    // refused or did not answer, so the next start may sign in with it again.
    QCoro::Task<bool> removeStoredLogin();
    void finishLogOut();

signals:
    void changed();
    // A reading of the user succeeded; the logged-in state is set.
    void userLoaded();
    // The cloud ended the session of a logged-in person: the state is logged out now and the
    // notice is shown.
    void loginExpired();

private:
    void onSessionEnded();

    std::shared_ptr<CloudCamAPICaller> caller_;
    QPointer<QWidget> noticeWindow_;
};
