// Stand-ins for the picking and redraw modules under the axis and grid
// tests: candidates are recorded, redraw requests counted.
#pragma once

#include <cstdint>
#include <vector>

#include "framework/property.h"

struct recorded_candidate {
    int32_t priority;
    float dist;
    opdata data;
};

std::vector<recorded_candidate> &recorded_candidates();
int &redraw_requests();
