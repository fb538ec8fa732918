// Bringing the polyline of a curve closer to its CAD edge, where it crosses another.
#pragma once

#include "dravel/model/model.h"

// Puts one point on the edge's 3D curve, and its uv where that projects. Answers whether it moved.
bool dravel_curve_point_enhance_support(dravel_curve& curve, int index, double tolerance2);

// Subdivides the segments that stray from the edge, unless the coarse discretisation is known to follow it closely.
void dravel_curve_enhance_discretization(dravel_curve& curve);
