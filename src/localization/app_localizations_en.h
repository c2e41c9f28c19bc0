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
};
