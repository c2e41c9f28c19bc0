#pragma once

#include <QColor>
#include <QDialog>
#include <QEasingCurve>
#include <QIcon>
#include <QLineEdit>
#include <QMargins>
#include <QPointF>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

class QApplication;
class QLabel;
class QToolButton;
class QVBoxLayout;

// The light colour scheme derived from the seed colour (255, 152, 0).
namespace Palette {
inline const QColor primary{0x8b, 0x50, 0x00};
inline const QColor onPrimary{0xff, 0xff, 0xff};
inline const QColor primaryContainer{0xff, 0xdc, 0xbe};
inline const QColor onPrimaryContainer{0x2c, 0x16, 0x00};
inline const QColor secondary{0x72, 0x5a, 0x42};
inline const QColor onSecondary{0xff, 0xff, 0xff};
inline const QColor secondaryContainer{0xff, 0xdc, 0xbe};
inline const QColor onSecondaryContainer{0x29, 0x18, 0x06};
inline const QColor tertiary{0x58, 0x63, 0x3a};
inline const QColor tertiaryContainer{0xdc, 0xe8, 0xb4};
inline const QColor error{0xba, 0x1a, 0x1a};
inline const QColor errorContainer{0xff, 0xda, 0xd6};
inline const QColor surface{0xff, 0xfb, 0xff};
inline const QColor onSurface{0x20, 0x1b, 0x16};
inline const QColor surfaceVariant{0xf2, 0xdf, 0xd1};
inline const QColor onSurfaceVariant{0x51, 0x45, 0x3a};
inline const QColor outline{0x83, 0x74, 0x68};
inline const QColor outlineVariant{0xd5, 0xc3, 0xb5};
inline const QColor inverseSurface{0x35, 0x2f, 0x2b};
inline const QColor inverseOnSurface{0xfa, 0xef, 0xe7};
inline const QColor inversePrimary{0xff, 0xb8, 0x70};

// Sets the palette, the style and the few style rules of the whole program.
void apply(QApplication &application);
} // namespace Palette

// Fixed insets, in logical pixels.
namespace Paddings {
inline const QMargins fullScreenDialog{24, 24, 24, 24};
inline const QMargins menuUserEmail{8, 10, 8, 10};
inline const QMargins menuGroup{5, 0, 0, 0};
} // namespace Paddings

// Glyphs of the Material Icons font, by codepoint.
namespace MaterialIcons {
inline constexpr char16_t videocam = 0xe04b;
inline constexpr char16_t cloud = 0xe2bd;
inline constexpr char16_t moreHoriz = 0xe5d3;
inline constexpr char16_t moreVert = 0xe5d4;
inline constexpr char16_t refresh = 0xe5d5;
inline constexpr char16_t person = 0xe7fd;
inline constexpr char16_t add = 0xe145;
inline constexpr char16_t close = 0xe5cd;
inline constexpr char16_t check = 0xe5ca;
inline constexpr char16_t contentCopy = 0xe14d;
inline constexpr char16_t errorIcon = 0xe000;
inline constexpr char16_t info = 0xe88e;

// An icon of one glyph. `outlined` draws only the glyph's outline (the font has no outlined
// set of its own).
QIcon icon(char16_t glyph, const QColor &color = Palette::onSurfaceVariant, bool outlined = false);
bool fontAvailable();
} // namespace MaterialIcons

// How a full-window dialog page enters and leaves: from `beginOffset` (in widths and heights
// of the page) to its place, along `curve`; the close runs it backwards.
struct Transition
{
    QPointF beginOffset;
    QEasingCurve curve = QEasingCurve::OutQuad;
    int durationMs = 300;
};

namespace TransitionBuilders {
// From one full width to the right.
Transition slideLeft();
// From one full height below.
Transition slideUp();
} // namespace TransitionBuilders

// The IP address input: admits only digits and dots, typed or pasted (anything else is
// dropped), takes the focus when first shown, and does not check the address's form.
class IpAddressField : public QWidget
{
    Q_OBJECT

public:
    // `holder`, when given, always holds what has been typed.
    explicit IpAddressField(QString *holder = nullptr, QWidget *parent = nullptr);

    QString text() const;
    void setText(const QString &text);
    QLineEdit *lineEdit() const { return edit_; }

signals:
    void textChanged(const QString &text);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void filter();

    QLineEdit *edit_;
    QString *holder_;
    bool focusedOnce_ = false;
};

// A floating message at the bottom of a window: 300 logical pixels wide, a text and one action
// that hides it. It hides by itself after a few seconds. A new one replaces the one shown.
class SnackBar : public QWidget
{
    Q_OBJECT

public:
    static SnackBar *show(QWidget *host, const QString &text, const QString &actionText,
                          int visibleMs = 4000);
    // The snack bar shown in `host`'s window, if any.
    static SnackBar *current(QWidget *host);

    QString text() const;
    QToolButton *actionButton() const { return action_; }

    // A window property (int): logical pixels at the window's bottom the bar keeps clear of.
    static constexpr const char *bottomInsetProperty = "snackBarBottomInset";

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    SnackBar(QWidget *window, const QString &text, const QString &actionText);
    void place();

    QLabel *label_;
    QToolButton *action_;
};

// An indeterminate circular progress indicator: an arc turning while the widget is shown.
class BusyIndicator : public QWidget
{
    Q_OBJECT

public:
    explicit BusyIndicator(QWidget *parent = nullptr);
    QSize sizeHint() const override { return QSize(40, 40); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    int timer_ = 0;
    int angle_ = 0;
};

// The content of a dialog shown through DialogPresenter. A dialog's view derives from it.
class DialogContent : public QWidget
{
    Q_OBJECT

public:
    explicit DialogContent(QWidget *parent = nullptr);

    // The title of the box, or of the page's app bar.
    virtual QString title() const { return QString(); }
    // The page's close icon: shown, enabled, and its tooltip.
    virtual bool hasCloseIcon() const { return true; }
    virtual bool closeIconEnabled() const { return true; }
    virtual QString closeIconTooltip() const;
    // Called when the frame changes between box (large window) and page.
    virtual void setLargeFrame(bool large) { Q_UNUSED(large) }
    bool largeFrame() const { return largeFrame_; }

    // Closes the dialog with a result (a null result: dismissed).
    void finish(const QVariant &result = QVariant());

signals:
    void finished(const QVariant &result);
    // The title or the close icon's state changed.
    void chromeChanged();

private:
    friend class DialogLayer;
    bool largeFrame_ = false;
};

struct DialogOptions
{
    // A click on the barrier (outside the box) closes the dialog, with a null result.
    bool barrierDismissible = false;
    // How the page enters on a small window.
    Transition transition = TransitionBuilders::slideLeft();
};

class DialogLayer;

// Shows dialog contents inside a window: on a large window as a box centred over a dimmed
// barrier, otherwise as a full-window page sliding in. The frame follows the window across the
// 500-pixel line while the dialog is open, without recreating the content.
class DialogPresenter : public QObject
{
    Q_OBJECT

public:
    // The presenter of `widget`'s window (made on first use).
    static DialogPresenter *of(QWidget *widget);

    // Shows the dialog without waiting; the presenter owns it from now on.
    quint64 present(DialogContent *content, DialogOptions options = {});
    // Shows the dialog and yields its result once it closes (null when dismissed).
    QCoro::Task<QVariant> exec(DialogContent *content, DialogOptions options = {});
    // Closes the top dialog as a barrier click would (only where the dialog allows it).
    bool clickBarrier();

    int openCount() const;
    DialogContent *top() const;
    QWidget *window() const { return window_; }

    // A yes/no question in the presenter's frame: true for `okText`.
    QCoro::Task<bool> confirm(QString title, QString text, QString okText, QString cancelText);

    // Test hook: the next confirmation is answered with `answer` without showing anything.
    static void answerNextConfirmation(bool answer);

signals:
    void dialogClosed(quint64 id, const QVariant &result);

private:
    explicit DialogPresenter(QWidget *window);
    void closed(DialogLayer *layer, quint64 id, const QVariant &result);

    QPointer<QWidget> window_;
    QList<QPointer<DialogLayer>> layers_;
    quint64 nextId_ = 1;
    QHash<quint64, QVariant> finishedResults_;
};

// The platform's open-file and save-file dialogs, behind a seam that tests replace.
class FilePicker
{
public:
    virtual ~FilePicker() = default;
    // One existing file, filtered to `extensions` (without dots); none when cancelled.
    virtual QCoro::Task<std::optional<QString>> openFile(QWidget *parent, QString title,
                                                         QStringList extensions) = 0;
    // A path to save to, proposing `proposedName`; none when cancelled.
    virtual QCoro::Task<std::optional<QString>> saveFile(QWidget *parent, QString title,
                                                         QString proposedName,
                                                         QStringList extensions) = 0;

    // The shared instance: the native dialogs unless a test set another. Test answers queued
    // with `answerNext` are given first, without showing anything.
    static FilePicker &shared();
    static void setShared(std::shared_ptr<FilePicker> picker);
    // Test hook: the next open or save dialog yields `path` (none: cancelled).
    static void answerNext(std::optional<QString> path);
    // Test hook: forgets unused answers and what was asked.
    static void resetTestAnswers();
    // Test hook: what the last dialogs were asked (title, proposed name).
    static QStringList askedTitles();
    static QStringList proposedNames();
};

// Waits for a QDialog opened with open(): its result, or nullopt when it went away unanswered.
QCoro::Task<std::optional<int>> awaitDialog(QDialog *dialog);

// Registers the shipped images (":/images/...") before their first use.
void initAssets();

// The logical width used for the large-screen rule: the window's width.
bool largeScreen(const QWidget *widget);
