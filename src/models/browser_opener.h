#pragma once

#include <QUrl>

#include <memory>

// Opens an address in the user's default browser. The real one asks the desktop
// (QDesktopServices); tests put a fake in its place.
class BrowserOpener
{
public:
    virtual ~BrowserOpener() = default;
    // True when the desktop accepted the request (not that a page was shown).
    virtual bool openUrl(const QUrl &url) = 0;
};

// The desktop's default browser.
class SystemBrowserOpener : public BrowserOpener
{
public:
    bool openUrl(const QUrl &url) override;
};

std::shared_ptr<BrowserOpener> systemBrowserOpener();
