#pragma once

#include <QStringList>
#include <QtGlobal>

// Records every log line (formatted as the program prints it) while alive, so a test can
// assert on what was logged, and on what never was (a token, a password, a key).
class LogCapture
{
public:
    // `fine` also enables FINE records in every category for the capture's lifetime.
    explicit LogCapture(bool fine = false);
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QStringList lines() const;
    // Messages alone, without level and time.
    QStringList messages() const;
    bool contains(const QString &fragment) const;
    void clear();

private:
    QtMessageHandler previous_;
    bool fine_;
};
