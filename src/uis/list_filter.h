#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

class QAction;
class QLabel;
class QLineEdit;

// The search field above a list of cameras: a search icon, the text, a clear button. Ctrl+F
// anywhere in the window puts the focus in it. On a small window it stays hidden until it is
// opened (the app bar's search icon, Ctrl+F) or holds text. The text lives as long as the list.
class ListFilterBar : public QWidget
{
    Q_OBJECT

public:
    // `list` is the tab content the field filters; the shortcut belongs to it.
    explicit ListFilterBar(QWidget *list);

    QLineEdit *field() const { return field_; }
    // The text rows are matched against: what was typed, without spaces at its ends.
    QString query() const;
    bool filtering() const { return !query().isEmpty(); }

    // The window's frame: a small window hides the field until it is opened.
    void setCompact(bool compact);
    bool compact() const { return compact_; }
    // Shows the field and puts the focus in it.
    void open();

    // Whether any of `values` holds `query`, regardless of case. Every row matches no query.
    static bool matches(const QStringList &values, const QString &query);

    // The centred text shown instead of a list whose every row the filter hides.
    static QLabel *makeNoMatchLabel(QWidget *parent);
    static QString noMatchText(const QString &query);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    // The query changed: the list shows again what matches.
    void queryChanged();

private:
    void addClearButton();
    void updateShown();

    QLineEdit *field_;
    QAction *searchIcon_ = nullptr;
    bool compact_ = false;
    bool opened_ = false;
};
