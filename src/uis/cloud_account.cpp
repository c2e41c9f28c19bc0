/*
 * Keeps the program's logged-in state in step with the tokens that the cloud client holds. At
 * start-up the stored tokens are loaded, refreshed if there is no access token, and then tried by
 * reading the user; that reading decides whether the person counts as logged in. The outcome goes
 * to the shared CommonState, and changed() tells the listeners. Operations that wait hold their
 * own reference to the client, so it outlives an account destroyed meanwhile. A log-out takes two
 * calls: removeStoredLogin() clears the store, then finishLogOut() clears the session in memory.
 */
#include "uis/cloud_account.h"

#include "localization/app_localizations.h"
#include "uis/app_states.h"
#include "uis/custom_uis.h"

#include <QLoggingCategory>
#include <QWidget>

Q_LOGGING_CATEGORY(lcCloudAccount, "cloud_account")

CloudAccount::CloudAccount(CloudCamAPICaller *caller, QObject *parent)
    : QObject(parent)
{
    if (!caller)
        caller = new CloudCamAPICaller;
    // The shared pointer below must be the sole owner: a QObject parent would delete the client as
    // well, while an operation may still hold it.
    caller->setParent(nullptr);
    // The last reference may be released by an operation that the client itself has just resumed,
    // so deletion is left to the event loop and not done under the client's running code.
    caller_ = std::shared_ptr<CloudCamAPICaller>(caller, [](CloudCamAPICaller *gone) { gone->deleteLater(); });
    connect(caller, &CloudCamAPICaller::sessionEnded, this, &CloudAccount::onSessionEnded);
}

CloudAccount::~CloudAccount() = default;

bool CloudAccount::loggedIn()
{
    return AppStates::commonStateProvider()->loggedIn();
}

QString CloudAccount::currentProjectID()
{
    return AppStates::commonStateProvider()->currentProjectID();
}

QCoro::Task<> CloudAccount::initAsync()
{
    QPointer<CloudAccount> self(this);
    const std::shared_ptr<CloudCamAPICaller> caller = caller_;
    QString storeProblem;
    try {
        co_await caller->load();
    } catch (const SecureStoreException &error) {
        storeProblem = error.message();
    }
    if (!self)
        co_return;
    if (!storeProblem.isEmpty()) {
        // As with no stored tokens: logging in still works, for this run only.
        qCWarning(lcCloudAccount).noquote() << QStringLiteral("No stored login could be read: ") + storeProblem;
    } else {
        QString cloudProblem;
        try {
            // The result of loadUserInformation() is not needed here, because it sets the shared
            // state itself. When the refresh returns false, no user is read and the shared state
            // stays as it was.
            if (caller->hasAccessToken()) {
                qCInfo(lcCloudAccount) << "Access token exists.";
                co_await loadUserInformation();
            } else if (co_await caller->refreshBearerToken()) {
                if (!self)
                    co_return;
                qCInfo(lcCloudAccount) << "Access token refreshed.";
                QString saveProblem;
                try {
                    // A failed save does not stop the login: the refreshed tokens still serve this
                    // run, and only the next start depends on what the store holds.
                    co_await caller->save();
                } catch (const SecureStoreException &error) {
                    saveProblem = error.message();
                }
                if (!self)
                    co_return;
                if (!saveProblem.isEmpty())
                    qCWarning(lcCloudAccount).noquote()
                        << QStringLiteral("The refreshed login could not be saved: ") + saveProblem;
                co_await loadUserInformation();
            }
        } catch (const CloudException &error) {
            // The cloud unreachable at start-up counts as a failed refresh.
            cloudProblem = error.message();
        }
        if (!self)
            co_return;
        if (!cloudProblem.isEmpty())
            qCWarning(lcCloudAccount).noquote() << QStringLiteral("Token refresh failed: ") + cloudProblem;
    }
    // Means that the check has run, not that it succeeded, so failures set it too. Reading the
    // user has already emitted changed() while this was still false, so the signal is needed
    // again.
    startupFinished = true;
    emit changed();
}

QCoro::Task<bool> CloudAccount::loadUserInformation()
{
    QPointer<CloudAccount> self(this);
    const std::shared_ptr<CloudCamAPICaller> caller = caller_;
    bool result = true;
    QString problem;
    if (caller->accessToken().isEmpty()) {
        // No token to read the user with: asking the cloud could only be refused.
        result = false;
    } else {
        try {
            // The answer goes into a local first, because the account that owns userEmail may be
            // gone when the wait ends. The projects below are handled the same way.
            const QString email = co_await caller->getAuthenticatedUser();
            if (!self)
                co_return false;
            userEmail = email;
            const QList<Project> list = co_await caller->getProjects();
            if (!self)
                co_return false;
            projects = list;
        } catch (const CloudCamAPIException &) {
            qCInfo(lcCloudAccount) << "API calling failed. Tokens may be incorrect.";
            result = false;
        } catch (const CloudException &error) {
            problem = error.message();
            result = false;
        } catch (const std::exception &) {
            problem = QStringLiteral("unusable answer");
            result = false;
        }
    }
    if (!self)
        co_return false;
    if (!problem.isEmpty())
        qCWarning(lcCloudAccount).noquote() << QStringLiteral("Reading the user failed: ") + problem;
    // A user without projects counts as not logged in; this also guarantees that first() below has
    // an element to return.
    if (result && projects.isEmpty())
        result = false;
    CommonState *common = AppStates::commonStateProvider();
    if (result) {
        // The project is set before the flag, so code reacting to the login already finds it. It
        // is the first in the list on each successful reading, whichever project was current
        // before.
        common->setCurrentProjectID(projects.first().id);
        common->setLoggedIn(true);
    } else {
        common->setCurrentProjectID(QString());
        common->setLoggedIn(false);
    }
    emit changed();
    if (result)
        emit userLoaded();
    co_return result;
}

// Changes only the shared state: the client's tokens, userEmail and projects are left as they are.
void CloudAccount::setLoggedOut()
{
    CommonState *common = AppStates::commonStateProvider();
    common->setCurrentProjectID(QString());
    common->setLoggedIn(false);
    emit changed();
}

void CloudAccount::setCurrentProjectID(const QString &id)
{
    AppStates::commonStateProvider()->setCurrentProjectID(id);
}

QCoro::Task<bool> CloudAccount::removeStoredLogin()
{
    QPointer<CloudAccount> self(this);
    const std::shared_ptr<CloudCamAPICaller> caller = caller_;
    bool removed = true;
    try {
        co_await caller->removeSaved();
    } catch (const SecureStoreException &error) {
        qCWarning(lcCloudAccount).noquote() << QStringLiteral("The stored login could not be deleted: ") + error.message();
        // Without any store nothing was ever kept; a store that refused or did not answer may
        // still hold the login.
        removed = error.reason() == SecureStoreException::Reason::noStore;
    }
    co_return removed;
}

void CloudAccount::finishLogOut()
{
    caller_->initLogInfo();
    // Logging out also ends the start-up phase, so a new login need not wait for a check still
    // under way. Unlike setLoggedOut(), this leaves the current project ID in place.
    startupFinished = true;
    AppStates::commonStateProvider()->setLoggedIn(false);
    emit changed();
}

void CloudAccount::onSessionEnded()
{
    // The client has dropped the tokens and removed the stored ones.
    const bool wasLoggedIn = loggedIn();
    qCInfo(lcCloudAccount) << "The cloud ended the session; logged out.";
    // The earlier state has to be read before this call, which clears it.
    setLoggedOut();
    if (!wasLoggedIn)
        return; // at start-up or during a sign-in, the person was never told of a login
    // Null when no window was set or it has been destroyed; the notice is then skipped, but
    // loginExpired() is still emitted.
    if (noticeWindow_) {
        const AppLocalizations &texts = AppLocalizations::current();
        SnackBar::show(noticeWindow_, texts.cloudLoginEnded(), texts.close(), 12000);
    }
    emit loginExpired();
}
