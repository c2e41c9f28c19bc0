/*
 * Keeps the single catalogue the whole program reads its texts from, and turns locale names into
 * catalogues. Locale names are first cut down to a language code; lookup then builds the matching
 * catalogue or throws, while the choice among preferred languages falls back instead. A catalogue
 * that was looked up takes effect only when it is handed to setCurrent.
 */
#include "localization/app_localizations.h"

#include "localization/app_localizations_en.h"
#include "localization/app_localizations_ja.h"

namespace {
// Built on first use, so even static initialisers elsewhere can ask for a text. The reference is
// to the pointer itself, which lets setCurrent replace it.
std::shared_ptr<const AppLocalizations> &currentCatalogue()
{
    static std::shared_ptr<const AppLocalizations> catalogue = std::make_shared<AppLocalizationsEn>();
    return catalogue;
}

// The language code of a locale name, after the usual replacement of deprecated codes.
QString languageCode(const QString &locale)
{
    // Cuts at "_" first and then at "-": "ja_JP" and "JA-jp" both give "ja".
    QString code = locale.section(QLatin1Char('_'), 0, 0).section(QLatin1Char('-'), 0, 0).toLower();
    static const QHash<QString, QString> deprecated = {
        {QStringLiteral("iw"), QStringLiteral("he")}, {QStringLiteral("in"), QStringLiteral("id")},
        {QStringLiteral("ji"), QStringLiteral("yi")}, {QStringLiteral("jw"), QStringLiteral("jv")},
        {QStringLiteral("mo"), QStringLiteral("ro")}, {QStringLiteral("tl"), QStringLiteral("fil")},
    };
    // A code without a newer form comes back unchanged.
    return deprecated.value(code, code);
}
} // namespace

QString AppLocalizationsEn::localeName() const
{
    return QStringLiteral("en");
}

QString AppLocalizationsJa::localeName() const
{
    return QStringLiteral("ja");
}

// The widget is ignored; each caller gets the same catalogue as from current().
const AppLocalizations &AppLocalizations::of(const QWidget *)
{
    return *currentCatalogue();
}

const AppLocalizations &AppLocalizations::current()
{
    return *currentCatalogue();
}

// A null pointer leaves the old catalogue in place, so the dereference in current() always has an
// object. A replaced catalogue may be destroyed here, so don't keep references from current()
// across this call.
void AppLocalizations::setCurrent(std::shared_ptr<const AppLocalizations> catalogue)
{
    if (catalogue)
        currentCatalogue() = std::move(catalogue);
}

std::shared_ptr<const AppLocalizations> lookupAppLocalizations(const QString &locale)
{
    const QString code = languageCode(locale);
    if (code == QLatin1String("en"))
        return std::make_shared<AppLocalizationsEn>();
    if (code == QLatin1String("ja"))
        return std::make_shared<AppLocalizationsJa>();
    // The message quotes the locale as it was given, not the shortened code.
    throw AppLocalizationsException(
        QStringLiteral("AppLocalizations.delegate failed to load unsupported locale \"%1\"")
            .arg(locale));
}

bool AppLocalizationsDelegate::isSupported(const QLocale &locale)
{
    return locale.language() == QLocale::English || locale.language() == QLocale::Japanese;
}

std::shared_ptr<const AppLocalizations> AppLocalizationsDelegate::load(const QLocale &locale)
{
    // Throws for a language that isSupported refuses, so ask that first.
    return lookupAppLocalizations(locale.name());
}

QStringList supportedLocales()
{
    return {QStringLiteral("en"), QStringLiteral("ja")};
}

QString chooseLocale(const QStringList &preferredLanguages)
{
    const QStringList supported = supportedLocales();
    // With "de-DE", "ja-JP", "en-US" the first is passed over and "ja" is returned.
    for (const QString &preferred : preferredLanguages) {
        const QString code = languageCode(preferred);
        if (supported.contains(code))
            return code;
    }
    return supported.first();
}
