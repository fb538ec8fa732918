#pragma once

#include <gtest/gtest.h>

#include "mesh2d/mesh2d.h"

// Every invariant of a working mesh: arrays in step, triangles counter-clockwise and tiling the working square,
// neighbours, edge types, regions and pairings that agree on both sides, vertices that know one of their triangles,
// fresh circles, and every present boundary edge in place with its type.
testing::AssertionResult is_valid(const kelvra_mesh2d& mesh);

// In raw parameters.
double region_area(const kelvra_mesh2d& mesh, mesh2d_region region);
