// The CAD faces of plane classes: a required input element becomes a polygonal face, kept as it is; any other plane
// class a face on its plane, bounded by the class's boundary chains.
#include <algorithm>
#include <array>
#include <atomic>

#include "dravel/mesh2cad/discrete_faces.h"
#include "dravel/mesh2cad/mesh2cad.h"

namespace {

// The data of a plane face. Nothing changes it once the face is built, so the copies of the face share it.
struct shared_plane {
  explicit shared_plane(const dravel_mesh2cad_plane& held) : plane(held) {}

  dravel_mesh2cad_plane plane;
  std::atomic<int> holders = 1;
};

using vertex_flag = dravel_mesh2cad_vertex_flag;

constexpr int kTriangleCorners = 3;
constexpr int kQuadrangleCorners = 4;

// What a polygonal face holds per corner and per side.
template <int N>
struct polygon {
  std::array<double, 3 * N> xyz{};
  std::array<int32_t, N> point_ids{}, point_tags{}, point_required{}, point_corners{};
  std::array<int32_t, N> edge_ids{}, edge_tags{}, edge_required{};
};

template <int N>
vx_status fill_polygon(const dravel_mesh2cad_mesh& mesh, const std::array<int, N>& corners, polygon<N>& p) {
  for (int k = 0; k < N; ++k) {
    // Two triangles that share no side make no quadrilateral.
    if (corners[k] < 1 || corners[k] > mesh.vertex_count()) return VX_ERROR;
    const dravel_mesh2cad_vertex& vertex = mesh.vertex(corners[k]);
    std::copy_n(vertex.xyz.data(), 3, p.xyz.begin() + 3 * k);
    p.point_ids[k] = corners[k];
    p.point_tags[k] = vertex.tag;
    p.point_required[k] = vertex.flags.any(vertex_flag::required);
    p.point_corners[k] = vertex.flags.any(vertex_flag::input_corner);
    const int edge = mesh.edge_map.get({corners[k], corners[(k + 1) % N]});
    // The boundary analysis gives every side of a required face its curve.
    if (edge == 0 || mesh.edge(edge).curve <= 0) return VX_ERROR;
    p.edge_ids[k] = mesh.edge(edge).curve;
  }
  return VX_OK;
}

template <int N>
vx_status make_polygonal_face(const dravel_mesh2cad_mesh& mesh, vornix_cad* cad, const dravel_mesh2cad_class& cls,
                              const std::array<int, N>& corners, int tag) {
  polygon<N> p;
  VX_TRY(fill_polygon<N>(mesh, corners, p));
  vornix_cad_polygonal_face* face =
      vornix_cad_polygonal_face_new(cad, static_cast<int32_t>(cls.face_number), N, p.xyz.data());
  if (!face) return VX_NO_MEMORY;
  using setter = vornix_status (*)(vornix_cad_polygonal_face*, const int32_t*);
  const std::pair<setter, const int32_t*> settings[] = {
      {vornix_cad_polygonal_face_set_points_ids, p.point_ids.data()},
      {vornix_cad_polygonal_face_set_points_tags, p.point_tags.data()},
      {vornix_cad_polygonal_face_set_points_required_properties, p.point_required.data()},
      {vornix_cad_polygonal_face_set_points_corner_properties, p.point_corners.data()},
      {vornix_cad_polygonal_face_set_edges_ids, p.edge_ids.data()},
      {vornix_cad_polygonal_face_set_edges_tags, p.edge_tags.data()},
      {vornix_cad_polygonal_face_set_edges_required_properties, p.edge_required.data()},
  };
  for (const auto& [set, values] : settings) VX_TRY(set(face, values));
  return vornix_cad_polygonal_face_set_tag(face, tag);
}

bool holds(const dravel_mesh2cad_face& face, int vertex) { return vx_contains(face.vertices, vertex); }

// The corners of a quadrilateral from its two triangles, starting at the corner of i that j lacks and running on along
// i; the third corner is j's vertex that is neither the second nor the fourth.
std::array<int, kQuadrangleCorners> quadrangle_corners(const dravel_mesh2cad_face& i, const dravel_mesh2cad_face& j) {
  const auto [i0, i1, i2] = i.vertices;
  std::array<int, kQuadrangleCorners> q{};
  if (!holds(j, i0))
    q = {i0, i1, 0, i2};
  else if (!holds(j, i1))
    q = {i1, i2, 0, i0};
  else
    q = {i2, i0, 0, i1};
  for (const int v : j.vertices) {
    if (v != q[1] && v != q[3]) {
      q[2] = v;
      break;
    }
  }
  return q;
}

// A point of each inner corner of the class, made once whatever the number of its faces.
vx_status dravel_mesh2cad_build_plane_points(dravel_mesh2cad& context, const dravel_mesh2cad_class& cls,
                                             vornix_cad_face* face) {
  const dravel_mesh2cad_mesh& mesh = *context.structure;
  // The class's faces in mesh order, without a walk over the whole mesh.
  vx_int_array faces(cls.faces.begin(), cls.faces.end());
  std::sort(faces.begin(), faces.end());
  for (const int f : faces) {
    if (mesh.face(f).owner_class != &cls) continue;
    for (const int v : mesh.face(f).vertices) {
      if (!dravel_mesh2cad_wants_point(context, v)) continue;
      const vec2 uv = cls.plane.uv(mesh.at(v));
      VX_TRY(dravel_mesh2cad_add_corner_point(context, face, v, uv));
    }
  }
  return VX_OK;
}

}  // namespace

vx_status dravel_mesh2cad_build_polygonal_triangle(dravel_mesh2cad& context, vornix_cad* cad,
                                                   dravel_mesh2cad_class& cls, int face) {
  if (!cad || !context.structure) return VX_ERROR;
  const dravel_mesh2cad_mesh& mesh = *context.structure;
  if (face < 1 || face > mesh.face_count()) return VX_ERROR;
  const dravel_mesh2cad_face& f = mesh.face(face);
  return vx_guard([&] {
    return make_polygonal_face<kTriangleCorners>(mesh, cad, cls, {f.vertices[0], f.vertices[1], f.vertices[2]}, f.tag);
  });
}

vx_status dravel_mesh2cad_build_polygonal_quadrangle(dravel_mesh2cad& context, vornix_cad* cad,
                                                     dravel_mesh2cad_class& cls, int face, int twin) {
  if (!cad || !context.structure) return VX_ERROR;
  const dravel_mesh2cad_mesh& mesh = *context.structure;
  if (face < 1 || face > mesh.face_count() || twin < 1 || twin > mesh.face_count()) return VX_ERROR;
  const std::array corners = quadrangle_corners(mesh.face(face), mesh.face(twin));
  return vx_guard(
      [&] { return make_polygonal_face<kQuadrangleCorners>(mesh, cad, cls, corners, mesh.face(face).tag); });
}

vx_status dravel_mesh2cad_build_plane_face(dravel_mesh2cad& context, vornix_cad* cad, vornix_dcad* dcad,
                                           dravel_mesh2cad_class& cls, int id, int tag) {
  if (!cad || !context.structure) return VX_ERROR;
  return vx_guard([&] {
    shared_plane* data = vx_new<shared_plane>(cls.plane);
    vornix_cad_face* face =
        vornix_cad_face_new(cad, dravel_mesh2cad_built_face_id(context, id), dravel_mesh2cad_plane_evaluate, data);
    if (!face) {
      dravel_mesh2cad_plane_data_delete(data);
      return VX_NO_MEMORY;
    }
    // The face owns its plane from the start, so that a failure below leaks nothing.
    VX_TRY(vornix_cad_face_set_delete_function(face, dravel_mesh2cad_plane_data_delete));
    VX_TRY(dravel_mesh2cad_start_discrete_face(context, cls, face, tag));
    VX_TRY(dravel_mesh2cad_bound_discrete_face(context, dcad, cls, face, dravel_mesh2cad_build_plane_points));
    VX_TRY(vornix_cad_face_set_clone_function(face, dravel_mesh2cad_plane_data_clone));
    dravel_mesh2cad_finish_face(context);
    return VX_OK;
  });
}

vornix_status dravel_mesh2cad_plane_evaluate(const double uv[2], double* xyz, double* su, double* sv, double* suu,
                                             double* suv, double* svv, void* data) {
  const dravel_mesh2cad_plane& plane = static_cast<const shared_plane*>(data)->plane;
  const auto put = [](double* out, vec3 value) {
    if (out) std::copy_n(value.data(), 3, out);
  };
  put(xyz, uv[0] * plane.axis_u + uv[1] * plane.axis_w + plane.offset * plane.normal);
  put(su, plane.axis_u);
  put(sv, plane.axis_w);
  for (double* second : {suu, suv, svv}) put(second, vec3{});
  return VX_OK;
}

void* dravel_mesh2cad_plane_data_clone(void* data) {
  if (data) ++static_cast<shared_plane*>(data)->holders;
  return data;
}

void dravel_mesh2cad_plane_data_delete(void* data) {
  auto* plane = static_cast<shared_plane*>(data);
  if (plane && --plane->holders == 0) vx_delete(plane);
}
