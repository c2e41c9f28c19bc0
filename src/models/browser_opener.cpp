/*
 * Passes addresses to QDesktopServices; each factory call makes a new, stateless opener.
 */
#include "models/browser_opener.h"

#include <QDesktopServices>

bool SystemBrowserOpener::openUrl(const QUrl &url)
{
    return QDesktopServices::openUrl(url);
}

std::shared_ptr<BrowserOpener> systemBrowserOpener()
{
    return std::make_shared<SystemBrowserOpener>();
}
