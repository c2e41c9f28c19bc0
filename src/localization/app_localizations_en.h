#pragma once

#include "localization/app_localizations.h"

// The texts are generated from messages.tsv into app_localizations_en.cpp in the build folder.
class AppLocalizationsEn final : public AppLocalizations
{
public:
    QString localeName() const override;
#include "localization/app_localizations_overrides.inc"
};
