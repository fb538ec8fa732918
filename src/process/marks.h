// The marks that tell a pass which faces, edges and wires to mesh.
#pragma once

#include "process/cad_model.h"

void kelvra_generate_clear_marks(kelvra_cad_model& model);

// Whether any face, edge or wire is marked to be meshed again.
bool kelvra_generate_has_marks(const kelvra_cad_model& model);

// Marks the faces that hold a marked edge.
void kelvra_generate_mark_faces_of_edges(kelvra_cad_model& model);

// Marks every use of the CAD edges of a face.
void kelvra_generate_mark_edges_of_face(kelvra_face& face);

// The same for every missing face, of whose failure the line mesher is told. The generation loop defines it.
void kelvra_generate_mark_missing_faces(kelvra_cad_model& model);
