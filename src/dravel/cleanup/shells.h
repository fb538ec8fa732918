// The shells of a model: faces joined through the edges they share.
#pragma once

#include "dravel/model/model.h"

struct dravel_shell {
  vx_vector<int> faces;  // live faces by number, in the order met from the first
  bool closed = true;    // every edge of its faces has two faces, no more
};

// The shell of the live face.
dravel_shell dravel_shell_of(const dravel_face& face);

// The volume that the closed shell bounds, its faces' domains triangulated on their curves: negative when it faces
// inwards, as the wall of a cavity does. Zero when a face cannot be triangulated or has no orientation. The model keeps
// no triangulation that it did not have, but the volume, for the next call on the same faces: the repairs move their
// curves within the tolerance, which leaves the sign of a volume as it was.
double dravel_shell_signed_volume(dravel_model& model, const dravel_shell& shell);
