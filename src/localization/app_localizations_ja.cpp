/*
 * Supplies the Japanese wording for each message of the catalogue interface, again as fixed
 * literals without state. The literals hold Japanese characters directly, so the file has to be
 * saved in the encoding the compiler reads it in, or the texts come out garbled.
 */
#include "localization/app_localizations_ja.h"

// lookupAppLocalizations picks this class for the same code, whatever the region: "ja_JP" also
// ends up here.
QString AppLocalizationsJa::localeName() const { return QStringLiteral("ja"); }
// The product name stays in Latin letters, the same as in the English catalogue.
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
    // Two full sentences with Japanese full stops, matching the two sentences of the English text.
    return QStringLiteral("認証されました。このウェブサイトを閉じてください。");
}
QString AppLocalizationsJa::serialNumber() const { return QStringLiteral("シリアルナンバー"); }
QString AppLocalizationsJa::clear() const { return QStringLiteral("消去"); }
QString AppLocalizationsJa::ipAddress() const { return QStringLiteral("IPアドレス"); }
// Only the lead-in is translated; the sample address is the English one.
QString AppLocalizationsJa::ipAddressHint() const { return QStringLiteral("例: 192.168.0.1"); }
QString AppLocalizationsJa::cancel() const { return QStringLiteral("キャンセル"); }
QString AppLocalizationsJa::ok() const { return QStringLiteral("OK"); }
QString AppLocalizationsJa::decryptRegistrationFile() const { return QStringLiteral("登録情報ファイルを復号化する"); }
QString AppLocalizationsJa::encryptRegistrationFile() const { return QStringLiteral("登録情報ファイルを暗号化する"); }
QString AppLocalizationsJa::registrationFileEncryption() const { return QStringLiteral("登録情報ファイル暗号化"); }
QString AppLocalizationsJa::registrationFileDecryption() const { return QStringLiteral("登録情報ファイル復号化"); }
// English says "configuration file" here and "registration file" elsewhere; Japanese uses one
// term, 登録情報ファイル, for both.
QString AppLocalizationsJa::encryptTheConfigurationFile() const { return QStringLiteral("登録情報ファイルの暗号化を行います。"); }
QString AppLocalizationsJa::decryptsTheConfigurationFile() const { return QStringLiteral("登録情報ファイルの復号化を行います。"); }
// This text and the next differ only in the word for the direction, 暗号化 for encrypting and 復号化 for
// decrypting.
QString AppLocalizationsJa::chooseFileToEncrypt() const { return QStringLiteral("暗号化するファイルを選択してください"); }
QString AppLocalizationsJa::chooseFileToDecrypt() const { return QStringLiteral("復号化するファイルを選択してください"); }
QString AppLocalizationsJa::encryptionInProgress() const { return QStringLiteral("暗号処理中"); }
QString AppLocalizationsJa::decryptionInProgress() const { return QStringLiteral("復号処理中"); }
QString AppLocalizationsJa::enterFileNameToSave() const { return QStringLiteral("保存先のファイル名を入力してください"); }
QString AppLocalizationsJa::processFinished() const { return QStringLiteral("処理が完了しました!"); }
QString AppLocalizationsJa::noFileSelected() const { return QStringLiteral("ファイルが選択されていません"); }
QString AppLocalizationsJa::conversionFailed() const { return QStringLiteral("変換に失敗しました"); }
// Uses the same term for the file as the conversion messages above, so a change of term has to
// include this line.
QString AppLocalizationsJa::mayNotBeConfigurationFile() const { return QStringLiteral("Orvaneの登録情報ファイルではない可能性があります"); }
QString AppLocalizationsJa::fileCouldNotBeWritten() const { return QStringLiteral("ファイルが書き込めませんでした"); }
QString AppLocalizationsJa::next() const { return QStringLiteral("次へ"); }
QString AppLocalizationsJa::finish() const { return QStringLiteral("完了"); }
QString AppLocalizationsJa::exit() const { return QStringLiteral("終了"); }
