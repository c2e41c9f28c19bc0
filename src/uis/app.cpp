/*
 * Builds the application around one home page. Names, language and palette are set before the page
 * is created, and the key listener comes last because it is handed the page as the place for its
 * notice.
 */
#include "uis/app.h"

#include "localization/app_localizations.h"
#include "uis/app_states.h"
#include "uis/home_page.h"
#include "uis/theme.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

App::App(QApplication &application, const QString &locale)
    : QObject(&application)
{
    initAssets();
    QApplication::setApplicationName(QStringLiteral("Orvane Assistant"));
    QApplication::setApplicationDisplayName(QStringLiteral("Orvane Assistant"));
    QApplication::setApplicationVersion(QStringLiteral(ORVANE_VERSION));
    installLocale(application, locale.isEmpty() ? chooseLocale(QLocale::system().uiLanguages()) : locale);
    Palette::apply(application);
    homePage_ = std::make_unique<HomePage>();
    // Decoding the icon is not needed for the first paint.
    homePage_->afterFirstPaint([] { QApplication::setWindowIcon(QIcon(QStringLiteral(":/images/about_icon.png"))); });
    keyListener_ = new KeyEventListener(AppStates::commonStateProvider(), homePage_.get(), this);
}

App::~App() = default;

void App::installLocale(QApplication &application, const QString &locale)
{
    AppLocalizations::setCurrent(lookupAppLocalizations(locale));
    static QTranslator *toolkit = nullptr;
    // The translator is remembered between calls, so a second call takes the old one out first and
    // translators do not pile up. For a locale other than "ja" none is loaded, and Qt falls back
    // on its built-in English texts.
    if (toolkit) {
        application.removeTranslator(toolkit);
        delete toolkit;
        toolkit = nullptr;
    }
    if (locale == QLatin1String("ja")) {
        toolkit = new QTranslator;
        if (toolkit->load(QStringLiteral("qtbase_ja"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
            application.installTranslator(toolkit);
    }
    QLocale::setDefault(QLocale(locale));
}
