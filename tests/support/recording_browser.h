#pragma once

#include "models/browser_opener.h"

#include <QByteArray>
#include <QList>
#include <QUrl>

// A stand-in for the person's browser that only records the addresses it is given; the test
// then plays the browser's part at the loopback sign-in server with `getLoopback`.
class RecordingBrowser : public BrowserOpener
{
public:
    bool openUrl(const QUrl &url) override
    {
        opened << url;
        return true;
    }
    QList<QUrl> opened;
};

// What the loopback sign-in server on 127.0.0.1:3000 answered a browser's GET.
struct LoopbackAnswer
{
    bool connected = false;  // an answer without a network error
    QByteArray body;
    QByteArray contentType;
};

// A GET to the loopback sign-in server (`target`: the path and query), as the browser sends it.
// Nothing connected and an empty body when no answer came.
LoopbackAnswer getLoopback(const QByteArray &target);
