#include "dravel/mesh2cad/mesh2cad.h"

dravel_mesh2cad_class::~dravel_mesh2cad_class() {
  if (!flags.any(dravel_mesh2cad_class_flag::tessellation_handed)) vx_delete(tessellation);
}

dravel_mesh2cad::~dravel_mesh2cad() {
  // A class is freed through the one face that owns it.
  if (structure) {
    for (dravel_mesh2cad_face& face : structure->faces) {
      if (face.owns_class()) dravel_mesh2cad_class_delete(face.owner_class);
      face.owner_class = nullptr;
    }
  }
}

void dravel_mesh2cad_class_delete(dravel_mesh2cad_class* cls) { vx_delete(cls); }
