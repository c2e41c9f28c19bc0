#pragma once

#include "models/browser_opener.h"

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QString>
#include <QUrl>

// A stand-in for the person's browser: fetches the sign-in page it is given and follows the
// page's "Allow" link to the program's loopback redirect, as a click on it would.
class LinkFollowingBrowser : public BrowserOpener
{
public:
    // `caFile`: the CA of a cloud over HTTPS (none for a plain page).
    explicit LinkFollowingBrowser(QString caFile = {});

    bool openUrl(const QUrl &url) override;

    QList<QUrl> opened;  // every address it was given
    QByteArray page;     // the last sign-in page
    QByteArray landing;  // what the redirect answered

private:
    QByteArray get(const QUrl &url);
    void follow(const QUrl &url);

    QString caFile_;
    QNetworkAccessManager network_;
};
