// Renders every screen and dialog step in English and Japanese, at a large and a small window,
// into PNG files for design review: orvane-gallery --out DIR
#include "localization/app_localizations.h"
#include "uis/app.h"
#include "uis/app_states.h"
#include "uis/change_setting_file.h"
#include "uis/custom_uis.h"
#include "uis/home_page.h"
#include "uis/more_content.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QMetaEnum>
#include <QTimer>

#include <functional>

namespace {

struct Size
{
    const char *name;
    QSize size;
};

const Size sizes[] = {{"large", QSize(900, 600)}, {"small", QSize(420, 800)}};

void settle(int ms = 50)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
}

class Gallery
{
public:
    explicit Gallery(QString out)
        : out_(std::move(out))
    {
    }

    void save(QWidget *widget, const QString &name)
    {
        settle();
        const QString path = QDir(out_).filePath(name + QStringLiteral(".png"));
        widget->grab().save(path);
        ++written_;
    }

    int written() const { return written_; }

    // One home page per language and size; `scene` prepares it and names the picture.
    void homeScenes(const QString &lang, const Size &size)
    {
        CommonState *common = AppStates::commonStateProvider();
        auto shot = [&](const QString &scene, const std::function<void(HomePage &)> &prepare) {
            HomePage page;
            page.resize(size.size);
            page.show();
            prepare(page);
            save(&page, QStringLiteral("home-%1-%2-%3").arg(scene, lang, QLatin1String(size.name)));
            if (auto *snack = SnackBar::current(&page))
                delete snack;
        };
        shot(QStringLiteral("local"), [](HomePage &page) { page.state()->setCurrentTab(0); });
        shot(QStringLiteral("cloud"), [](HomePage &page) { page.state()->setCurrentTab(1); });
        shot(QStringLiteral("more"), [](HomePage &page) { page.state()->setCurrentTab(2); });
        shot(QStringLiteral("searching"), [common](HomePage &) { common->setSearching(true); });
        common->setSearching(false);
        shot(QStringLiteral("pro-mode-notice"), [](HomePage &page) {
            const AppLocalizations &texts = AppLocalizations::current();
            SnackBar::show(&page, texts.movedToProMode(), texts.close());
        });
        shot(QStringLiteral("confirmation"), [](HomePage &page) {
            DialogPresenter::of(&page)->confirm(QStringLiteral("Orvane Assistant"),
                                                AppLocalizations::current().aboutThisApplication(),
                                                AppLocalizations::current().ok(),
                                                AppLocalizations::current().cancel());
            settle(400);
        });
    }

    // Every step of the registration file conversion, over the home page's More tab.
    void conversionSteps(const QString &lang, const Size &size)
    {
        using Step = ChangeSettingFileDialogState::Step;
        const QMetaEnum steps = QMetaEnum::fromType<Step>();
        for (const bool encrypting : {false, true}) {
            for (int index = 0; index < steps.keyCount(); ++index) {
                const auto step = Step(steps.value(index));
                if (encrypting && step != Step::selectInputFile && step != Step::fileWaiting
                    && step != Step::waiting)
                    continue; // the other steps read the same in both directions
                HomePage page;
                page.resize(size.size);
                page.show();
                page.state()->setCurrentTab(2);
                auto *dialog = new ChangeSettingFileDialog(encrypting);
                DialogPresenter::of(&page)->present(dialog, DialogOptions{.barrierDismissible = true});
                dialog->state()->step = step;
                emit dialog->state()->changed();
                settle(400);
                save(&page, QStringLiteral("convert-%1-%2-%3-%4")
                                .arg(encrypting ? QStringLiteral("encrypt") : QStringLiteral("decrypt"),
                                     QLatin1String(steps.key(index)), lang, QLatin1String(size.name)));
            }
        }
    }

    void aboutBox(const QString &lang)
    {
        HomePage page;
        page.resize(900, 600);
        page.show();
        page.state()->setCurrentTab(2);
        settle();
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (auto *box = qobject_cast<QMessageBox *>(top))
                box->deleteLater();
        }
        if (auto *more = qobject_cast<MoreContent *>(page.content()))
            more->showAboutDialog();
        settle(100);
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (auto *box = qobject_cast<QMessageBox *>(top); box && box->isVisible()) {
                save(box, QStringLiteral("about-%1").arg(lang));
                box->close();
            }
        }
    }

private:
    QString out_;
    int written_ = 0;
};

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Renders every screen into PNG files."));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("out"), QStringLiteral("Folder for the pictures."), QStringLiteral("DIR")});
    parser.process(application);
    const QString out = parser.value(QStringLiteral("out"));
    if (out.isEmpty() || !QDir().mkpath(out)) {
        fprintf(stderr, "orvane-gallery: give a writable folder with --out DIR\n");
        return 1;
    }

    App app(application, QStringLiteral("en"));
    Gallery gallery(out);
    for (const QString &lang : {QStringLiteral("en"), QStringLiteral("ja")}) {
        App::installLocale(application, lang);
        for (const Size &size : sizes) {
            gallery.homeScenes(lang, size);
            gallery.conversionSteps(lang, size);
        }
        gallery.aboutBox(lang);
    }
    printf("%d pictures in %s\n", gallery.written(), qPrintable(out));
    return 0;
}
