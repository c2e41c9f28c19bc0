#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>

#include <memory>
#include <stdexcept>

class QWidget;

// The message catalogue: one named message per user-visible text. Texts with variable parts
// are joined from these by the screen that shows them. English and Japanese implement every
// message (a missing one does not compile).
class AppLocalizations
{
public:
    virtual ~AppLocalizations() = default;

    // The catalogue of the running program's locale (English until `setCurrent`).
    static const AppLocalizations &of(const QWidget *context = nullptr);
    static const AppLocalizations &current();
    static void setCurrent(std::shared_ptr<const AppLocalizations> catalogue);

    // "en" or "ja".
    virtual QString localeName() const = 0;

    // Shell and home page.
    virtual QString appTitle() const = 0;
    virtual QString local() const = 0;
    virtual QString cloud() const = 0;
    virtual QString more() const = 0;
    virtual QString refresh() const = 0;
    virtual QString movedToProMode() const = 0;
    virtual QString close() const = 0;
    virtual QString aboutThisApplication() const = 0;

    // Looked up by name elsewhere.
    virtual QString loginComplete() const = 0;
    virtual QString serialNumber() const = 0;
    virtual QString clear() const = 0;

    // IP address field.
    virtual QString ipAddress() const = 0;
    virtual QString ipAddressHint() const = 0;

    // Shared buttons.
    virtual QString cancel() const = 0;
    virtual QString ok() const = 0;

    // Registration file conversion and the More tab.
    virtual QString decryptRegistrationFile() const = 0;
    virtual QString encryptRegistrationFile() const = 0;
    virtual QString registrationFileEncryption() const = 0;
    virtual QString registrationFileDecryption() const = 0;
    virtual QString encryptTheConfigurationFile() const = 0;
    virtual QString decryptsTheConfigurationFile() const = 0;
    virtual QString chooseFileToEncrypt() const = 0;
    virtual QString chooseFileToDecrypt() const = 0;
    virtual QString encryptionInProgress() const = 0;
    virtual QString decryptionInProgress() const = 0;
    virtual QString enterFileNameToSave() const = 0;
    virtual QString processFinished() const = 0;
    virtual QString noFileSelected() const = 0;
    virtual QString conversionFailed() const = 0;
    virtual QString mayNotBeConfigurationFile() const = 0;
    virtual QString fileCouldNotBeWritten() const = 0;
    virtual QString next() const = 0;
    virtual QString finish() const = 0;
    virtual QString exit() const = 0;
};

class AppLocalizationsException : public std::runtime_error
{
public:
    explicit AppLocalizationsException(const QString &message)
        : std::runtime_error(message.toStdString())
    {
    }
    QString message() const { return QString::fromStdString(what()); }
};

// The catalogue for a locale name such as "en", "ja_JP" or "de-DE". Only the language code
// counts. Any language but English and Japanese raises `AppLocalizationsException` with
// "AppLocalizations.delegate failed to load unsupported locale \"<locale>\"".
std::shared_ptr<const AppLocalizations> lookupAppLocalizations(const QString &locale);

// The loader of the catalogue.
class AppLocalizationsDelegate
{
public:
    static bool isSupported(const QLocale &locale);
    // The catalogue at once, without waiting.
    static std::shared_ptr<const AppLocalizations> load(const QLocale &locale);
    // The catalogue never changes while the program runs.
    static bool shouldReload() { return false; }
};

// The supported locales in order of preference: "en", then "ja".
QStringList supportedLocales();

// The locale the program shows for the system's preferred languages (most preferred first,
// as QLocale::uiLanguages gives them): the first whose language is supported; English when
// none is.
QString chooseLocale(const QStringList &preferredLanguages);
