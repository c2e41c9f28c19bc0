#pragma once

#include <QString>

// The namespace lab of scripts/netns-lab: the only place where the discovery broadcast may be
// sent. `labProblem()` is empty inside the lab and otherwise says why this is not the lab (an
// interface that is not the lab's own, or no lab at all); callers then send nothing.
QString labProblem();
int labInterfaceCount();
