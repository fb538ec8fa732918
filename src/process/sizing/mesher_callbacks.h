// The sizes that the face mesher asks for. They come from the size functions in the first pass, and from the face's
// background afterwards. The callbacks run on worker threads and write only to the record and to the face.
#pragma once

#include "mesh2d/surface_eval.h"
#include "process/cad_model.h"

// `face` is the kelvra_face. The isotropic callback answers a size even when it fails.
vx_status kelvra_size_callback_iso(kelvra_mesh2d_surface_eval& eval, double& size, void* face);
vx_status kelvra_size_callback_metric(kelvra_mesh2d_surface_eval& eval, kelvra_metric& metric, void* face);

// A face of quadrilaterals only is meshed at twice its sizes, then subdivided.
double kelvra_size_for_mesher(const kelvra_face& face, double size);
kelvra_metric kelvra_size_for_mesher(const kelvra_face& face, kelvra_metric metric);

// The size changed at random by the run's destructuring coefficient, which breaks up regular patterns.
double kelvra_size_perturbed(kelvra_face& face, double size);
