#pragma once
// The plan kvinstall --plan prints: every change the installation would make, read from the
// platform's private copy of the drives before it is dropped.

#include <string>
#include <vector>

#include "receipt/plan.h"

// The plan as text: files created or deleted with their sizes, changed text files as unified
// diffs of their DOS lines, changed binary files by size, group files also as their items, the
// folders made and removed, and a closing count.
std::string plan_report(const std::vector<PlanChange>& changes);

// A unified diff of two DOS texts (lines ended by CR LF, or LF), with three lines of context;
// "" when they hold the same lines.
std::string plan_unified_diff(const std::string& before, const std::string& after,
                              const std::string& name);
