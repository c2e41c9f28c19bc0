#pragma once

#include <QString>

// Every secret the fakes and simulators hand out or accept carries this marker, so that a scan
// of everything the tests printed (scripts/secret-scan, run by `make test`) finds one that
// reached a log. Secrets made up by a test carry it too.
inline const QString secretMarker = QStringLiteral("SECRETMARK");

// `text` with the marker in front.
inline QString markedSecret(const QString &text) { return secretMarker + text; }
