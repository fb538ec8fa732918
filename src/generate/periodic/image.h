#pragma once

#include "process/cad_model.h"

// Meshes a face, whose boundary is assembled, as the image of a meshed face of its periodic class.
vx_status kelvra_periodic_mesh_face(kelvra_face& image, kelvra_face& master);
