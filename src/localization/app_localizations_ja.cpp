#include "localization/app_localizations_ja.h"

QString AppLocalizationsJa::localeName() const { return QStringLiteral("ja"); }
QString AppLocalizationsJa::appTitle() const { return QStringLiteral("Orvane Assistant"); }
QString AppLocalizationsJa::local() const { return QStringLiteral("ローカル"); }
QString AppLocalizationsJa::cloud() const { return QStringLiteral("クラウド"); }
QString AppLocalizationsJa::more() const { return QStringLiteral("その他"); }
QString AppLocalizationsJa::refresh() const { return QStringLiteral("更新"); }
QString AppLocalizationsJa::movedToProMode() const { return QStringLiteral("プロモードに入りました。"); }
QString AppLocalizationsJa::close() const { return QStringLiteral("閉じる"); }
QString AppLocalizationsJa::aboutThisApplication() const { return QStringLiteral("このアプリについて"); }
QString AppLocalizationsJa::loginComplete() const
{
    return QStringLiteral("認証されました。このウェブサイトを閉じてください。");
}
QString AppLocalizationsJa::serialNumber() const { return QStringLiteral("シリアルナンバー"); }
QString AppLocalizationsJa::clear() const { return QStringLiteral("消去"); }
QString AppLocalizationsJa::ipAddress() const { return QStringLiteral("IPアドレス"); }
QString AppLocalizationsJa::ipAddressHint() const { return QStringLiteral("例: 192.168.0.1"); }
QString AppLocalizationsJa::cancel() const { return QStringLiteral("キャンセル"); }
QString AppLocalizationsJa::ok() const { return QStringLiteral("OK"); }
