/* The smallest host: meshes the unit square and writes square.mesh. */
#include <stdio.h>
#include <vornix/kelvra.h>

static void put(double* out, double x, double y, double z) {
  if (out) out[0] = x, out[1] = y, out[2] = z;
}

/* The plane z = 0 with its derivatives. Outputs that are not wanted are null. */
static vornix_status plane(const double uv[2], double* xyz, double* su, double* sv, double* suu, double* suv,
                           double* svv, void* user_data) {
  (void)user_data;
  put(xyz, uv[0], uv[1], 0), put(su, 1, 0, 0), put(sv, 0, 1, 0);
  put(suu, 0, 0, 0), put(suv, 0, 0, 0), put(svv, 0, 0, 0);
  return VORNIX_OK;
}

int main(void) {
  const double corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  vornix_context* context = vornix_context_new();
  vornix_cad* cad = vornix_cad_new(context);
  vornix_cad_face* face = vornix_cad_face_new(cad, 1, plane, NULL);
  for (int i = 0; i < 4; ++i) {
    vornix_cad_edge* side = vornix_cad_edge_new_segment(face, i + 1, corners[i], corners[(i + 1) % 4]);
    vornix_cad_edge_set_extremities(side, i + 1, (i + 1) % 4 + 1);
  }

  vornix_kelvra_session* session = vornix_kelvra_session_new(context);
  vornix_kelvra_set_param(session, "global_physical_size", "0.1"); /* edges of about 0.1 */
  vornix_kelvra_set_cad(session, cad);
  vornix_mesh* mesh = NULL;
  vornix_status status = vornix_kelvra_compute_mesh(session);
  if (status >= VORNIX_OK) status = vornix_kelvra_get_mesh(session, &mesh);
  if (status == VORNIX_OK) status = vornix_mesh_write_mesh(mesh, "square.mesh");
  printf("status %d\n", (int)status);

  vornix_context_delete(context); /* with the session, the CAD and the mesh */
  return status != VORNIX_OK;
}
