#pragma once

#include "dravel/model/face.h"

// Measures how far the face is from a plane, into face.plane.deviation. Only a surface evaluation can fail.
vx_status dravel_face_analyse_plane(dravel_face& face);
