// The second names of some exported functions.
#include "vornix/kelvra.h"

// Arguments go through unchecked, because the function called rejects a null session or CAD
// itself; its status comes back unchanged.
vornix_status vornix_kelvra_data_set_cad(vornix_kelvra_session* session, vornix_cad* cad) {
  return vornix_kelvra_set_cad(session, cad);
}

// A DCAD brings its CAD with it, so once this has succeeded, setting a CAD under either name is
// refused.
vornix_status vornix_kelvra_data_set_dcad(vornix_kelvra_session* session, vornix_dcad* dcad) {
  return vornix_kelvra_set_dcad(session, dcad);
}

// Maps of different types add up over several calls, except that types 5 and 20 exclude each
// other.
vornix_status vornix_kelvra_data_set_sizemap(vornix_kelvra_session* session, vornix_sizemap* sizemap) {
  return vornix_kelvra_set_sizemap(session, sizemap);
}

// The function takes the place of a face-size map set earlier, and such a map set later takes its
// place in turn.
vornix_status vornix_kelvra_data_set_sizemap_iso_cad_face(vornix_kelvra_session* session, vornix_face_size_fn function,
                                                          void* user_data) {
  return vornix_kelvra_set_sizemap_iso_cad_face(session, function, user_data);
}

vornix_status vornix_kelvra_data_set_sizemap_iso_cad_edge(vornix_kelvra_session* session, vornix_curve_size_fn function,
                                                          void* user_data) {
  return vornix_kelvra_set_sizemap_iso_cad_edge(session, function, user_data);
}

vornix_status vornix_kelvra_data_set_sizemap_iso_cad_point(vornix_kelvra_session* session, vornix_size_fn function,
                                                           void* user_data) {
  return vornix_kelvra_set_sizemap_iso_cad_point(session, function, user_data);
}

vornix_status vornix_kelvra_data_get_mesh(vornix_kelvra_session* session, vornix_mesh** mesh) {
  return vornix_kelvra_get_mesh(session, mesh);
}

vornix_status vornix_kelvra_data_regain_mesh(vornix_kelvra_session* session, vornix_mesh* mesh) {
  return vornix_kelvra_regain_mesh(session, mesh);
}
