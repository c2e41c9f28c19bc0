/*
 * Supplies the English wording for each message of the catalogue interface, as fixed literals with
 * no state and no placeholders. Callers reach these texts through the base class, so a changed
 * wording shows up wherever that message is used. The Japanese catalogue has the same messages in
 * the same order, which makes the two easy to compare side by side.
 */
#include "localization/app_localizations_en.h"

// Has to stay equal to the code that lookupAppLocalizations and supportedLocales use for this
// language.
QString AppLocalizationsEn::localeName() const { return QStringLiteral("en"); }
// main.cpp sets the application name with a literal of its own, so a new title has to be changed
// there too.
QString AppLocalizationsEn::appTitle() const { return QStringLiteral("Orvane Assistant"); }
QString AppLocalizationsEn::local() const { return QStringLiteral("Local"); }
QString AppLocalizationsEn::cloud() const { return QStringLiteral("Cloud"); }
QString AppLocalizationsEn::more() const { return QStringLiteral("More"); }
QString AppLocalizationsEn::refresh() const { return QStringLiteral("Refresh"); }
QString AppLocalizationsEn::movedToProMode() const { return QStringLiteral("Moved to pro mode."); }
QString AppLocalizationsEn::close() const { return QStringLiteral("Close"); }
QString AppLocalizationsEn::aboutThisApplication() const { return QStringLiteral("About this application"); }
// Speaks to a person looking at a web page, not at a window of the program.
QString AppLocalizationsEn::loginComplete() const
{
    return QStringLiteral("Authenticated. Please close this website.");
}
QString AppLocalizationsEn::serialNumber() const { return QStringLiteral("Serial number"); }
QString AppLocalizationsEn::clear() const { return QStringLiteral("Clear"); }
QString AppLocalizationsEn::ipAddress() const { return QStringLiteral("IP Address"); }
// The sample address is part of the text, and the Japanese hint repeats it; change both together.
QString AppLocalizationsEn::ipAddressHint() const { return QStringLiteral("e.g. 192.168.0.1"); }
QString AppLocalizationsEn::cancel() const { return QStringLiteral("Cancel"); }
QString AppLocalizationsEn::ok() const { return QStringLiteral("OK"); }
// Each direction of the conversion has its own set of messages, from here to the progress texts. A
// new term for one direction has to be carried through its whole set and mirrored in the other.
QString AppLocalizationsEn::decryptRegistrationFile() const { return QStringLiteral("Decrypt a registration file"); }
QString AppLocalizationsEn::encryptRegistrationFile() const { return QStringLiteral("Encrypt a registration file"); }
QString AppLocalizationsEn::registrationFileEncryption() const { return QStringLiteral("Registration file encryption"); }
QString AppLocalizationsEn::registrationFileDecryption() const { return QStringLiteral("Registration file decryption"); }
QString AppLocalizationsEn::encryptTheConfigurationFile() const { return QStringLiteral("Encrypt the configuration file"); }
QString AppLocalizationsEn::decryptsTheConfigurationFile() const { return QStringLiteral("Decrypts the configuration file"); }
QString AppLocalizationsEn::chooseFileToEncrypt() const { return QStringLiteral("Choose a registration file to encrypt"); }
QString AppLocalizationsEn::chooseFileToDecrypt() const { return QStringLiteral("Choose a registration file to decrypt"); }
QString AppLocalizationsEn::encryptionInProgress() const { return QStringLiteral("Encryption in progress"); }
QString AppLocalizationsEn::decryptionInProgress() const { return QStringLiteral("Decryption in progress"); }
QString AppLocalizationsEn::enterFileNameToSave() const { return QStringLiteral("Enter file name to save a file"); }
QString AppLocalizationsEn::processFinished() const { return QStringLiteral("Process finished!"); }
QString AppLocalizationsEn::noFileSelected() const { return QStringLiteral("No file selected."); }
// Starts in lower case and has no full stop, unlike the neighbouring "No file selected."; the text
// is returned exactly as written.
QString AppLocalizationsEn::conversionFailed() const { return QStringLiteral("conversion failed"); }
QString AppLocalizationsEn::mayNotBeConfigurationFile() const { return QStringLiteral("It may not be the Orvane configuration file."); }
QString AppLocalizationsEn::fileCouldNotBeWritten() const { return QStringLiteral("file could not be written."); }
QString AppLocalizationsEn::next() const { return QStringLiteral("Next"); }
QString AppLocalizationsEn::finish() const { return QStringLiteral("Finish"); }
QString AppLocalizationsEn::exit() const { return QStringLiteral("Exit"); }
