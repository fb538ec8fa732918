// The sizes of the CAD points, which are the smallest that anything meeting there wants.
#pragma once

#include "process/cad_model.h"

// Lowers the size of a point, or gives it its first.
void kelvra_point_size_lower(kelvra_vertex_size& point, float size);

// The same with a metric, whose axes prevail unless the point's have the higher priority. True when it was unset.
bool kelvra_point_size_merge(const kelvra_params& params, kelvra_vertex_size& point, const kelvra_metric& metric);

// Whichever of the two suits the run.
void kelvra_point_size_take(const kelvra_params& params, kelvra_vertex_size& point, const kelvra_metric& size);

// The isolated points of faces, and the corners of polygonal faces.
vx_status kelvra_size_points_from_faces(kelvra_cad_model& model);

// No point is larger than a fraction of the length of any curve that ends there.
void kelvra_size_points_from_curve_length(kelvra_cad_model& model);

vx_status kelvra_size_points_from_callbacks(kelvra_cad_model& model);
