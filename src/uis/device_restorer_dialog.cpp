#include "uis/device_restorer_dialog.h"

#include "localization/app_localizations.h"
#include "models/aes_encryption.h"
#include "models/configuration.h"
#include "models/vesk_api_caller.h"
#include "uis/admin_password_inputter_dialog.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>

Q_LOGGING_CATEGORY(lcDeviceRestorerDialog, "device_restorer_dialog")

using Step = DeviceRestorerDialogState::Step;

DeviceRestorerDialogState::DeviceRestorerDialogState(Device device, QObject *parent)
    : StepState(Step::introducing, parent)
    , filePicker(&FilePicker::shared())
    , connector(new LocalDeviceConnector(this))
    , device_(std::move(device))
{
}

void DeviceRestorerDialogState::unexpectedFailure(const QString &)
{
    setStep(Step::showingErrorSocket);
}

void DeviceRestorerDialogState::failSending(const QString &label, const QString &error)
{
    qCInfo(lcDeviceRestorerDialog).noquote() << label + error;
    setStep(Step::showingErrorSocket);
}

QCoro::Task<> DeviceRestorerDialogState::switchToEnteringPasswordStep()
{
    QPointer<DeviceRestorerDialogState> self(this);
    setStep(Step::enteringPassword);
    std::optional<QString> password;
    if (askAdminPassword) {
        const QString address = device_.ipAddress;
        password = co_await askAdminPassword(address);
        if (!self)
            co_return;
    }
    if (!password) {
        setStep(Step::showingErrorAdmin);
        co_return;
    }
    adminPassword = *password;
    co_await switchToSendingStep();
}

QCoro::Task<> DeviceRestorerDialogState::switchToSendingStep()
{
    QPointer<DeviceRestorerDialogState> self(this);
    const AppLocalizations &texts = AppLocalizations::current();
    setStep(Step::waitingFile);
    const QStringList extensions{QStringLiteral("ini")};
    const std::optional<QString> chosen =
        co_await filePicker->openFile(dialog(), texts.restorerChooseFile(), extensions);
    if (!self)
        co_return;
    if (!chosen) {
        setStep(Step::showingErrorNotSelectFile);
        co_return;
    }

    setStep(Step::sending);
    // Decrypting holds the thread for a moment: draw the step first.
    co_await drawn();
    if (!self)
        co_return;
    // Only a regular file: opening a FIFO would wait for a writer for ever.
    if (!QFileInfo(*chosen).isFile()) {
        failSending(QStringLiteral("Exception(ReadFile): "), QStringLiteral("not a regular file"));
        co_return;
    }
    QFile file(*chosen);
    if (!file.open(QIODevice::ReadOnly)) {
        failSending(QStringLiteral("Exception(ReadFile): "), file.errorString());
        co_return;
    }
    if (file.size() > fileSizeLimit) {
        // Far bigger than any registration file: not read into memory, not one.
        qCInfo(lcDeviceRestorerDialog).noquote() << QStringLiteral("Error(ReadFile): too large, %1 bytes").arg(file.size());
        setStep(Step::showingErrorNotIniFile);
        co_return;
    }
    const QByteArray bytes = file.read(fileSizeLimit + 1);
    if (file.error() != QFileDevice::NoError) {
        failSending(QStringLiteral("Exception(ReadFile): "), file.errorString());
        co_return;
    }
    file.close();

    Configuration configuration;
    configuration.loadEncrypted(bytes);
    // A file without the account to restore cannot make the client sign in again; like a file
    // that is no registration file, it is refused before anything changes on the camera.
    if (configuration.decrypted.isEmpty() || !configuration.user || !configuration.userPassword) {
        setStep(Step::showingErrorNotIniFile);
        co_return;
    }
    // The account the file restores gets the file's password: for the admin account that
    // would replace the password the person just entered with an old one.
    if (*configuration.user == QStringLiteral("admin")) {
        qCInfo(lcDeviceRestorerDialog).noquote() << QStringLiteral("Error: a registration file for the admin account");
        setStep(Step::showingErrorAdminFile);
        co_return;
    }
    configuration.adminPassword = adminPassword;
    const QString user = *configuration.user;
    const QString userPassword = *configuration.userPassword;

    connector->ipAddress = device_.ipAddress;
    connector->userName = QStringLiteral("admin");
    connector->password = adminPassword;
    QString accountFailure;
    try {
        const QList<User> users = co_await connector->getUsers();
        if (!self)
            co_return;
        // The first account of exactly this name: letter case makes a different account.
        std::optional<User> found;
        for (const User &candidate : users) {
            if (candidate.name == user) {
                found = candidate;
                break;
            }
        }
        // The camera's answers to these writes are not judged: the file goes to the camera all
        // the same, and the client reports what it can do with it.
        if (!found) {
            const QString name = user;
            const QString password = userPassword;
            co_await connector->addUser(name, password, newUserLevel);
            if (!self)
                co_return;
            co_await connector->setUserPermission(name, newUserPermission);
        } else {
            const QString id = QString::number(found->userId);
            const QString name = user;
            const QString password = userPassword;
            const QString level = QString::number(found->userLevel);
            co_await connector->setUserPassword(id, name, password, level);
        }
        if (!self)
            co_return;
    } catch (const LocalDeviceError &error) {
        accountFailure = error.text();
    }
    if (!self)
        co_return;
    if (!accountFailure.isEmpty()) {
        failSending(QStringLiteral("Exception(Users): "), accountFailure);
        co_return;
    }

    // The content carries the admin password of this run and the file's account, newly encrypted.
    try {
        configuration.update();
    } catch (const AESEncryptionException &error) {
        failSending(QStringLiteral("Exception(Encrypt): "), error.message());
        co_return;
    }
    if (configuration.encrypted.isEmpty()) {
        failSending(QStringLiteral("Exception(Encrypt): "), QStringLiteral("the content could not be rebuilt"));
        co_return;
    }

    VeskAPICaller caller(device_.ipAddress);
    const QByteArray values = configuration.encrypted.toUtf8();
    QString sendFailure;
    bool delivered = false;
    try {
        delivered = co_await caller.setIniFileValues(values);
    } catch (const std::exception &error) {
        sendFailure = QString::fromUtf8(error.what());
    }
    if (!self)
        co_return;
    if (!sendFailure.isEmpty()) {
        failSending(QStringLiteral("Exception(SendIni): "), sendFailure);
        co_return;
    }
    // A file that never reached the camera restored nothing: no success screen for it.
    if (!delivered) {
        failSending(QStringLiteral("Exception(SendIni): "), QStringLiteral("the file was not delivered to the camera"));
        co_return;
    }
    setStep(Step::finished);
}

// ---------------------------------------------------------------------------------------------

DeviceRestorerDialog::DeviceRestorerDialog(Device device, QWidget *parent)
    : StepDialog(new DeviceRestorerDialogState(std::move(device)), QMetaEnum::fromType<Step>(), parent)
    , state_(static_cast<DeviceRestorerDialogState *>(stepState()))
{
    setObjectName(QStringLiteral("deviceRestorerDialog"));
    state_->setParent(this);
    state_->askAdminPassword = [this](QString ipAddress) { return askAdminPassword(std::move(ipAddress)); };
}

QString DeviceRestorerDialog::title() const
{
    return AppLocalizations::current().restorerTitle();
}

QCoro::Task<std::optional<QString>> DeviceRestorerDialog::askAdminPassword(QString ipAddress)
{
    // The prompt opens over this dialog's window and hands back the password the camera accepted.
    co_return co_await AdminPasswordInputterDialog::ask(this, ipAddress);
}

StepPage DeviceRestorerDialog::makePage(int value)
{
    const AppLocalizations &texts = AppLocalizations::current();
    const auto close = [this] { this->close(); };
    // The box holds a column of 400 by 300; the page fills the window inside its margin.
    const QSize box(400, 300);
    switch (Step(value)) {
    case Step::introducing: {
        const Device &device = state_->device();
        return {textPage(texts.restorerIntroduction().arg(device.deviceName, device.ipAddress),
                         {{texts.cancel(), close, StepButton::Role::largeFrameOnly},
                          {texts.next(), [this] { state_->start(state_->switchToEnteringPasswordStep()); }}}),
                true, box};
    }
    case Step::enteringPassword:
        return {busyPage(texts.restorerWaitingAdminPassword()), false, box};
    case Step::waitingFile:
        return {busyPage(texts.restorerWaitingIniFile()), false, box};
    case Step::sending:
        return {textPage(texts.sendingInformationToDevice(), {}), false, box};
    case Step::finished:
        return {textPage(texts.restorerFinished(), {{texts.finish(), close}}), false, box};
    case Step::showingErrorNotSelectFile:
        return {textPage(texts.noFileSelected(), {{texts.exit(), close}}), false, box};
    case Step::showingErrorAdmin:
        return {textPage(texts.restorerAdminPasswordNotSet(), {{texts.exit(), close}}), false, box};
    case Step::showingErrorSocket:
        return {textPage(texts.restorerSendingProblem(), {{texts.exit(), close}}), false, box};
    case Step::showingErrorNotIniFile:
        return {textPage(texts.restorerNotIniFile(), {{texts.exit(), close}}), false, box};
    case Step::showingErrorAdminFile:
        return {textPage(texts.restoreAdminFileRefused(), {{texts.exit(), close}}), false, box};
    }
    return {textPage(QString(), {}), false, box};
}
