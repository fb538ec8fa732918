#pragma once

#include "process/cad_model.h"

// Brings the backmap of every curve and the size of every CAD point up to date. The first pass samples the
// size functions and grades the result along the curves; later passes copy the graded sizes of the lines that
// are to be meshed again. Also builds the edge-size tree, which the face meshers then only read.
vx_status kelvra_size_line_backmaps(kelvra_cad_model& model);
