#pragma once

// The small widgets several screens share.

#include <QLineEdit>
#include <QWidget>

#include <functional>

class QAbstractItemView;
class QLabel;
class QModelIndex;
class QPainter;
class QStyleOptionViewItem;
class QToolButton;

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


// Lists of rows worked with the keyboard: the arrows move the current row, Enter or Return
// opens it, and the current row is framed while the list has the focus (a frame, not a colour
// alone).
namespace RowList {
// Draws the frame of the current row when `option` is that of the current row of a focused list.
void paintCurrentRow(QPainter *painter, const QStyleOptionViewItem &option);
// Enter and Return in `view` call `open` with the current row (when there is one); reached
// from the keyboard without a current row, the first row that can be opened becomes current.
void openOnEnter(QAbstractItemView *view, std::function<void(const QModelIndex &)> open);
} // namespace RowList
