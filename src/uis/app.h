#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QApplication;
class QTranslator;
class HomePage;
class KeyEventListener;

// The root application: title, theme, catalogue and the toolkit's own texts, the home page,
// and the pro-mode key listener around everything.
class App : public QObject
{
    Q_OBJECT

public:
    // `locale`: "en" or "ja"; empty chooses from the system's preferred languages.
    explicit App(QApplication &application, const QString &locale = QString());
    ~App() override;

    HomePage *homePage() const { return homePage_.get(); }

    // Sets the catalogue and the toolkit's stock texts for `locale` ("en" or "ja").
    static void installLocale(QApplication &application, const QString &locale);

private:
    std::unique_ptr<HomePage> homePage_;
    KeyEventListener *keyListener_ = nullptr;
};
