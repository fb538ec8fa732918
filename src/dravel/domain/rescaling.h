// Tolerances in uv only mean something while both parameters move over the surface at comparable speeds.
#pragma once

#include "dravel/model/model.h"

// Scales the parameters of a face whose speeds or extents differ too much, replacing its CAD face and edges by
// wrappers. A face is rescaled once at most. Only the DCAD can fail, which leaves the face as it was.
vx_status dravel_face_correct_tangent_ratio(dravel_face& face);
