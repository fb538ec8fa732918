// The periodic pairs that a CAD declares, as one of their two entities sees them. Everything is named by its id.
#pragma once

#include "process/cad_model.h"
#include "util/cad_access.h"

struct kelvra_face_relation {
  int partner = 0;
};

struct kelvra_edge_relation {
  int own_face = 0;
  int partner_face = 0;
  int partner = 0;
  int orientation = 0;  // 1 when the two run the same way, -1 when not, 0 when the CAD does not say
};

struct kelvra_point_relation {
  int own_edge = 0;
  int partner_edge = 0;
  int partner = 0;
};

inline vx_vector<kelvra_face_relation> kelvra_periodic_face_relations(const vornix_cad* cad, int id) {
  vx_vector<kelvra_face_relation> relations(vx_get(vornix_cad_get_face_id_periodicity_count, cad, id));
  for (int j = 0; kelvra_face_relation & r : relations) vornix_cad_get_face_id_periodicity(cad, id, ++j, &r.partner);
  return relations;
}

inline vx_vector<kelvra_edge_relation> kelvra_periodic_edge_relations(const vornix_cad* cad, int id) {
  vx_vector<kelvra_edge_relation> relations(vx_get(vornix_cad_get_edge_id_periodicity_count, cad, id));
  for (int j = 0; kelvra_edge_relation & r : relations) {
    vornix_cad_get_edge_id_periodicity(cad, id, ++j, &r.own_face, &r.partner_face, &r.partner, &r.orientation);
  }
  return relations;
}

inline vx_vector<kelvra_point_relation> kelvra_periodic_point_relations(const vornix_cad* cad, int id) {
  vx_vector<kelvra_point_relation> relations(vx_get(vornix_cad_get_point_id_periodicity_count, cad, id));
  for (int j = 0; kelvra_point_relation & r : relations) {
    vornix_cad_get_point_id_periodicity(cad, id, ++j, &r.own_edge, &r.partner_edge, &r.partner);
  }
  return relations;
}

// Fills `edge_orientation` for every two edges of a class. Fails, with a message, when the CAD does not tell enough.
vx_status kelvra_periodic_orient_edges(kelvra_cad_model& model);
