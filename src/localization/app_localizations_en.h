#pragma once

#include "localization/app_localizations.h"

class AppLocalizationsEn final : public AppLocalizations
{
public:
    QString localeName() const override;
    QString appTitle() const override;
    QString local() const override;
    QString cloud() const override;
    QString more() const override;
    QString refresh() const override;
    QString movedToProMode() const override;
    QString close() const override;
    QString aboutThisApplication() const override;
    QString loginComplete() const override;
    QString serialNumber() const override;
    QString clear() const override;
    QString ipAddress() const override;
    QString ipAddressHint() const override;
    QString cancel() const override;
    QString ok() const override;
    QString decryptRegistrationFile() const override;
    QString encryptRegistrationFile() const override;
    QString registrationFileEncryption() const override;
    QString registrationFileDecryption() const override;
    QString encryptTheConfigurationFile() const override;
    QString decryptsTheConfigurationFile() const override;
    QString chooseFileToEncrypt() const override;
    QString chooseFileToDecrypt() const override;
    QString encryptionInProgress() const override;
    QString decryptionInProgress() const override;
    QString enterFileNameToSave() const override;
    QString processFinished() const override;
    QString noFileSelected() const override;
    QString conversionFailed() const override;
    QString mayNotBeConfigurationFile() const override;
    QString fileCouldNotBeWritten() const override;
    QString next() const override;
    QString finish() const override;
    QString exit() const override;
};
