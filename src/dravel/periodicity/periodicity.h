// The periodicities that the host declared by transformation.
#pragma once

#include "util/hash2.h"
#include "util/projection.h"
#include "util/status.h"
#include "vornix/cad.h"

struct dravel_face;
struct dravel_model;

using dravel_transformation_fn = vx_status (*)(const double* in, double* out, void* data);

// A transformation of space, the host's or the library's own.
struct dravel_transformation_ref {
  dravel_transformation_fn callback = nullptr;
  void* data = nullptr;

  vx_status apply(vec3 point, vec3& image) const { return callback(point.data(), image.data(), data); }
};

struct dravel_periodicity {
  vx_int_set face_ids, edge_ids;  // every CAD entity that a declaration names
  int failure_count = 0;          // correspondences that could not be respected

  // The entities that correspond to each other, by the ids that the export gives them.
  vx_vector<vx_int_array> face_classes, edge_classes;

  // The same for the model's faces, by number, with a transformation for each ordered pair of a class.
  vx_int_map face_class_of;
  vx_hash2_int_int face_class_members{20};
  vx_vector<dravel_transformation_ref> face_transformations;
  vx_pair_map face_pairs;  // (from, onto) -> index among those

  // Null when the two faces are not linked.
  const dravel_transformation_ref* face_transformation(int from, int onto) const {
    const int* index = face_pairs.find({from, onto});
    return index ? &face_transformations[*index] : nullptr;
  }
};

// Sets the uv and the squared distance of the point nearest to `target`: on the surface when that is periodic both
// ways, else on the face's curves.
vx_status dravel_face_project_xyz_to_uv(const dravel_face& face, vec3 target, vx_projection& result);

// Gives the model its periodicity record when the CAD declares any, and links the faces that correspond.
vx_status dravel_periodicity_set_up(dravel_model& model);

// Finds the correspondences again on the repaired model. Only for a model with a periodicity record.
vx_status dravel_periodicity_recover(dravel_model& model);

// Adds the correspondences to the exported CAD, as pairs. Only for a model with a periodicity record.
vx_status dravel_periodicity_transcribe(dravel_model& model, vornix_cad* cad);
