#pragma once

// For the tests of the user-interface targets only: it names a type of orvane_uis.
#include "uis/cloud_devices_content.h"

#include <QStringList>

// The Cloud list's rows as short labels: a heading's group name, a camera's id, "-" for a
// divider.
inline QStringList cloudRowLabels(const QList<CloudRow> &rows)
{
    QStringList out;
    for (const CloudRow &row : rows) {
        if (const auto *group = std::get_if<CameraGroup>(&row))
            out << group->name;
        else if (const auto *camera = std::get_if<Camera>(&row))
            out << camera->id;
        else
            out << QStringLiteral("-");
    }
    return out;
}
