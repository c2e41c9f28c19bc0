#pragma once

#include <QString>

// The namespace lab of scripts/netns-lab: the only place where the discovery broadcast may be
// sent. `labProblem()` is empty inside the lab and otherwise says why this is not the lab (an
// interface that is not the lab's own, or no lab at all); callers then send nothing.
QString labProblem();
int labInterfaceCount();

// The settings of a run inside the lab: a copy of the settings in use without the development
// keys that keep a search on loopback (`discovery/probeTarget`, `discovery/localAddresses`,
// `camera/lapiPort`), so that the program behaves there as it does in a deployment. Writes the
// copy to `folder` and points ORVANE_SETTINGS at it; returns its path ("" on failure).
QString useLabSettings(const QString &folder);
