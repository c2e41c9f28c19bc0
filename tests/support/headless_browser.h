#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// Headless Chromium as the desktop's browser, for the tests that sign in the way a person does:
// the program asks the desktop to open an address (QDesktopServices -> xdg-open), xdg-open finds
// no desktop handler and falls back to $BROWSER = tests/e2e/headless-chromium.sh, which runs
// Chromium with a throw-away home and profile that trusts the test cloud's CA. Needs the xcb
// platform on an X display (the Xvfb of scripts/test-session).
//
// Chromium and its helpers outlive the page they were given; `stop` (and the destructor) ends
// every process the browser started, so none holds the test's output open after the test.
class HeadlessBrowser
{
public:
    HeadlessBrowser() = default;
    ~HeadlessBrowser();
    HeadlessBrowser(const HeadlessBrowser &) = delete;
    HeadlessBrowser &operator=(const HeadlessBrowser &) = delete;

    // Why the browser cannot run here: no xcb platform, no X display, or a missing tool (with
    // `moreTools` the test needs besides). "" when it can.
    static QString unavailableReason(const QStringList &moreTools = {});

    // Makes it the desktop's browser for this process and the programs it starts, trusting
    // `caFile`: the XDG folders, $BROWSER and the script's environment. The browser's home,
    // profile, pid file and log go into a folder of its own. "" on success, else what went wrong.
    QString install(const QString &caFile);

    // What the browser printed, for a failure message.
    QString log() const;

    // Ends the browser's process group and any process that carries its environment (xdg-open
    // waiting for it, a helper that left the group), first politely, then by force, within
    // about ten seconds in all; no browser starts after it. True when none of them is left.
    bool stop();

private:
    QTemporaryDir folder_;
    bool installed_ = false;
};
