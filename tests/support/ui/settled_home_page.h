#pragma once

#include "uis/home_page.h"

#include <QTest>

// Keeps a test's home page until its start-up (the stored login's read, a token refresh) is
// over. A page that goes while that work still waits leaves it for the process's end, where
// the leak checker reports its frames; the first secure-store read of a process can be slow.
// Declare it right after the page, so that it goes first.
class SettledHomePage
{
public:
    explicit SettledHomePage(HomePage &page) : page_(page) {}
    ~SettledHomePage()
    {
        // Still inside the test function: a start-up that never ends fails the test here.
        if (!QTest::qWaitFor([this] { return page_.state()->account->startupFinished || !page_.state()->apiCaller(); }, 30000))
            QTest::qFail("the home page's start-up did not end within 30 s", __FILE__, __LINE__);
    }
    SettledHomePage(const SettledHomePage &) = delete;
    SettledHomePage &operator=(const SettledHomePage &) = delete;

private:
    HomePage &page_;
};
