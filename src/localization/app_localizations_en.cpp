#include "localization/app_localizations_en.h"

QString AppLocalizationsEn::localeName() const { return QStringLiteral("en"); }
QString AppLocalizationsEn::appTitle() const { return QStringLiteral("Orvane Assistant"); }
QString AppLocalizationsEn::local() const { return QStringLiteral("Local"); }
QString AppLocalizationsEn::cloud() const { return QStringLiteral("Cloud"); }
QString AppLocalizationsEn::more() const { return QStringLiteral("More"); }
QString AppLocalizationsEn::refresh() const { return QStringLiteral("Refresh"); }
QString AppLocalizationsEn::movedToProMode() const { return QStringLiteral("Moved to pro mode."); }
QString AppLocalizationsEn::close() const { return QStringLiteral("Close"); }
QString AppLocalizationsEn::aboutThisApplication() const { return QStringLiteral("About this application"); }
QString AppLocalizationsEn::loginComplete() const
{
    return QStringLiteral("Authenticated. Please close this website.");
}
QString AppLocalizationsEn::serialNumber() const { return QStringLiteral("Serial number"); }
QString AppLocalizationsEn::clear() const { return QStringLiteral("Clear"); }
QString AppLocalizationsEn::ipAddress() const { return QStringLiteral("IP Address"); }
QString AppLocalizationsEn::ipAddressHint() const { return QStringLiteral("e.g. 192.168.0.1"); }
QString AppLocalizationsEn::cancel() const { return QStringLiteral("Cancel"); }
QString AppLocalizationsEn::ok() const { return QStringLiteral("OK"); }
