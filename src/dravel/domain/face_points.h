// Where the points of a face's parametric domain lie.
#pragma once

#include "dravel/model/model.h"

// The uv of a face point, read from a curve that ends there.
vec2 dravel_face_point_uv(const dravel_face& face, int slot);
