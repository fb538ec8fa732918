// The CAD faces of flat classes: the surface is the unfolded tessellation itself, found through its uv grid and
// interpolated, linearly or, on second-order input, quadratically. The derivatives that the mesher's sizing needs are
// derived once, per triangle, from the tessellation.
#include <algorithm>

#include "dravel/mesh2cad/discrete_faces.h"
#include "dravel/mesh2cad/flattening.h"

namespace {

// A second derivative longer than this many times the median of its two rings is taken for noise.
constexpr double kCurvatureNoiseRatio = 3;

using tessellation = dravel_mesh2cad_tessellation;

struct barycentric {
  double a, b, c;
};

// Ratios of signed areas, with `det` twice the signed area of the triangle, which must not be
// zero. For corners (0, 0), (2, 0), (0, 4) and p = (1, 1), det is 8 and the weights are 0.25, 0.5,
// 0.25. Outside the triangle some weight is negative.
barycentric weights(const tessellation& tess, const dravel_mesh2cad_tess_triangle& t, vec2 p) {
  const vec2 a = tess.vertex(t.vertices[0]).uv, b = tess.vertex(t.vertices[1]).uv, c = tess.vertex(t.vertices[2]).uv;
  const vec2 e1 = b - a, e2 = c - a, d = p - a;
  const double det = e1.x * e2.y - e2.x * e1.y;
  const double lb = (d.x * e2.y - e2.x * d.y) / det;
  const double lc = (e1.y * d.x - e1.x * d.y) / -det;
  return {1 - lb - lc, lb, lc};
}

// The control point of a side whose curve passes through its mid-side node at the middle; the side's own middle
// when it has none.
vec3 control_point(const tessellation& tess, int node, vec3 e1, vec3 e2) {
  // Node numbers count from 1, and 0 means that the side has none.
  const vec3 middle = node != 0 ? tess.mid_nodes[node - 1] : midpoint(e1, e2);
  // A quadratic Bezier curve has e1/4 + p/2 + e2/4 at its middle; solved for p, this gives the
  // formula. With both ends at height 0 and the node at height 1, the control point is at height
  // 2. Without a node it falls on the middle and the side stays straight.
  return 0.5 * (4 * middle - e1 - e2);
}

vec3 interpolate(const tessellation& tess, const dravel_mesh2cad_tess_triangle& t, const barycentric& w) {
  const vec3 xa = tess.vertex(t.vertices[0]).xyz, xb = tess.vertex(t.vertices[1]).xyz,
             xc = tess.vertex(t.vertices[2]).xyz;
  if (tess.mid_nodes.empty()) return xa + w.b * (xb - xa) + w.c * (xc - xa);
  // Side k runs from corner k to corner k + 1, the order in which
  // dravel_mesh2cad_flat_second_order_nodes fills the nodes.
  const vec3 pab = control_point(tess, t.mid_nodes[0], xa, xb), pbc = control_point(tess, t.mid_nodes[1], xb, xc),
             pca = control_point(tess, t.mid_nodes[2], xc, xa);
  return w.a * w.a * xa + w.b * w.b * xb + w.c * w.c * xc + 2 * w.a * w.b * pab + 2 * w.b * w.c * pbc +
         2 * w.a * w.c * pca;
}

// ---- Derivatives ----

// The uv gradient over a triangle of values given at its corners.
struct triangle_frame {
  // Sides from the first corner to the second and third in uv, with twice the signed area between
  // them. For e1 = (2, 0), e2 = (0, 4) and values 0, 6, 4 at the corners, the slopes are 4 * 6 / 8
  // = 3 along u and 2 * 4 / 8 = 1 along v.
  vec2 e1, e2;
  double det;

  vec3 along_u(vec3 fa, vec3 fb, vec3 fc) const { return (e2.y * (fb - fa) - e1.y * (fc - fa)) / det; }
  vec3 along_v(vec3 fa, vec3 fb, vec3 fc) const { return (e1.x * (fc - fa) - e2.x * (fb - fa)) / det; }
};

triangle_frame frame_of(const tessellation& tess, const dravel_mesh2cad_tess_triangle& t) {
  const vec2 a = tess.vertex(t.vertices[0]).uv;
  const vec2 e1 = tess.vertex(t.vertices[1]).uv - a, e2 = tess.vertex(t.vertices[2]).uv - a;
  return {e1, e2, e1.x * e2.y - e2.x * e1.y};
}

void first_derivatives(tessellation& tess) {
  for (dravel_mesh2cad_tess_triangle& t : tess.triangles) {
    const auto [a, b, c] = t.vertices;
    dravel_mesh2cad_triangle_gradient(tess.vertex(a).uv, tess.vertex(b).uv, tess.vertex(c).uv, tess.vertex(a).xyz,
                                      tess.vertex(b).xyz, tess.vertex(c).xyz, &t.derivatives.su, &t.derivatives.sv);
  }
}

// The first derivatives averaged at the vertices, weighted by the triangles' uv areas, then differentiated again.
void second_derivatives(tessellation& tess) {
  // Vertices count from 1, so the arrays have an unused entry 0. They are tessellation vertices,
  // so the two sides of a seam are averaged apart.
  const int n = tess.vertex_count();
  vx_vector<double> area(n + 1, 0);
  vx_vector<vec3> su(n + 1), sv(n + 1);
  for (const dravel_mesh2cad_tess_triangle& t : tess.triangles) {
    // The absolute value keeps the weight positive whichever way the triangle turns in uv.
    const double weight = std::abs(frame_of(tess, t).det) / 2;
    for (const int v : t.vertices) {
      area[v] += weight;
      su[v] += weight * t.derivatives.su;
      sv[v] += weight * t.derivatives.sv;
    }
  }
  for (int v = 1; v <= n; ++v) {
    // A vertex without area around it keeps zero derivatives instead of dividing by zero.
    const double scale = area[v] > 0 ? 1 / area[v] : 0;
    su[v] *= scale;
    sv[v] *= scale;
  }
  for (dravel_mesh2cad_tess_triangle& t : tess.triangles) {
    const triangle_frame f = frame_of(tess, t);
    const auto [a, b, c] = t.vertices;
    dravel_mesh2cad_derivatives& d = t.derivatives;
    d.suu = f.along_u(su[a], su[b], su[c]);
    d.svv = f.along_v(sv[a], sv[b], sv[c]);
    // The mixed derivative comes out twice, from su along v and from sv along u. On averaged data
    // the two need not agree, so their mean is taken.
    d.suv = 0.5 * (f.along_v(su[a], su[b], su[c]) + f.along_u(sv[a], sv[b], sv[c]));
  }
}

// ---- The curvature limit ----

// For each triangle, the others that share a vertex with it, as lists one after the other.
struct vertex_neighbours {
  vx_int_array start, items;  // the list of triangle t is items[start[t - 1] .. start[t])

  std::span<const int> of(int t) const {
    return {items.data() + start[t - 1], static_cast<size_t>(start[t] - start[t - 1])};
  }
};

vertex_neighbours neighbours_by_vertex(const tessellation& tess) {
  const int n = tess.vertex_count(), count = tess.triangle_count();
  // The triangles of each vertex, in triangle order.
  vx_int_array first(n + 2, 0), of_vertex;
  for (const auto& t : tess.triangles) {
    // Counted one place further on, so that after the running sum the triangles of v are
    // of_vertex[first[v] .. first[v + 1]). Triangles (1, 2, 3) and (2, 4, 3) give first = 0, 0, 1,
    // 3, 5, 6, and vertex 2 owns places 1 and 2.
    for (const int v : t.vertices) ++first[v + 1];
  }
  for (int v = 1; v <= n + 1; ++v) first[v] += first[v - 1];
  of_vertex.resize(first[n + 1]);
  // A second copy of the starts moves forward as the lists fill, because `first` is still needed
  // unchanged below.
  vx_int_array fill(first.begin(), first.end() - 1);
  for (int t = 1; t <= count; ++t) {
    for (const int v : tess.triangle(t).vertices) of_vertex[fill[v]++] = t;
  }
  vertex_neighbours result;
  result.start.assign(1, 0);
  vx_int_array seen(count + 1, 0);
  for (int t = 1; t <= count; ++t) {
    // `seen` holds the last triangle that met each entry, so it needs no clearing between rounds.
    // Stamping t itself keeps it out of its own list.
    seen[t] = t;
    for (const int v : tess.triangle(t).vertices) {
      for (int i = first[v]; i < first[v + 1]; ++i) {
        const int s = of_vertex[i];
        if (seen[s] != t) seen[s] = t, result.items.push_back(s);
      }
    }
    result.start.push_back(vx_count(result.items));
  }
  return result;
}

using derivative_kind = vec3 dravel_mesh2cad_derivatives::*;
constexpr derivative_kind kSecondDerivatives[] = {&dravel_mesh2cad_derivatives::suu, &dravel_mesh2cad_derivatives::suv,
                                                  &dravel_mesh2cad_derivatives::svv};

// Needs the second derivatives in place. Each of the three kinds is judged by itself, so one noisy
// component does not shrink the others.
void limit_curvature(tessellation& tess) {
  const int count = tess.triangle_count();
  const vertex_neighbours near = neighbours_by_vertex(tess);
  // Lengths are taken before anything is scaled, so the result does not depend on the order of the
  // triangles.
  vx_vector<std::array<double, 3>> lengths(count + 1);
  for (int t = 1; t <= count; ++t) {
    for (int k = 0; k < 3; ++k) lengths[t][k] = norm(tess.triangle(t).derivatives.*kSecondDerivatives[k]);
  }
  vx_int_array seen(count + 1, 0), ring;
  vx_vector<double> values;
  for (int t = 1; t <= count; ++t) {
    ring.clear();
    seen[t] = t;
    for (const int s : near.of(t)) {
      for (const int r : near.of(s)) {
        if (seen[r] != t) seen[r] = t, ring.push_back(r);
      }
    }
    if (ring.empty()) continue;
    for (int k = 0; k < 3; ++k) {
      values.clear();
      for (const int r : ring) values.push_back(lengths[r][k]);
      values.push_back(lengths[t][k]);
      // With an even number of values this is the upper of the two middle ones.
      const auto median = values.begin() + values.size() / 2;
      std::nth_element(values.begin(), median, values.end());
      const double ratio = lengths[t][k] / *median;
      // The vector is brought down to the median itself, not to three times it. With lengths 1, 2,
      // 2, 3 around and 10 here, the median is 2, the ratio 5 and the new length 2. A zero median
      // gives an infinite ratio and a zero vector; zero over zero compares false and changes
      // nothing.
      if (ratio > kCurvatureNoiseRatio) {
        vec3& vector = tess.triangle(t).derivatives.*kSecondDerivatives[k];
        vector = vector / ratio;
      }
    }
  }
}

// ---- Points ----

vx_status dravel_mesh2cad_build_flat_points(dravel_mesh2cad& context, const dravel_mesh2cad_class& cls,
                                            vornix_cad_face* face) {
  if (!cls.is(dravel_mesh2cad_class_type::flat) || !cls.tessellation) return VX_OK;
  for (const dravel_mesh2cad_tess_vertex& vertex : cls.tessellation->vertices) {
    // A vertex with several copies gets its point at the first.
    if (dravel_mesh2cad_wants_point(context, vertex.mesh_vertex)) {
      VX_TRY(dravel_mesh2cad_add_corner_point(context, face, vertex.mesh_vertex, vertex.uv));
    }
  }
  return VX_OK;
}

void trim(dravel_mesh2cad_class& cls) {
  dravel_mesh2cad_tess_resize(cls, cls.tessellation->vertex_count(), cls.tessellation->triangle_count());
}

}  // namespace

vx_status dravel_mesh2cad_build_flat_face(dravel_mesh2cad& context, vornix_cad* cad, vornix_dcad* dcad,
                                          dravel_mesh2cad_class& cls, int id, int tag) {
  if (!cad || !context.structure || !cls.tessellation) return VX_ERROR;
  return vx_guard([&] {
    // Done before the reference is taken, so that the face is given the tessellation as it stands
    // after the resize.
    trim(cls);
    tessellation& tess = *cls.tessellation;
    vornix_cad_face* face =
        vornix_cad_face_new(cad, dravel_mesh2cad_built_face_id(context, id), dravel_mesh2cad_flat_evaluate, &tess);
    if (!face) return VX_NO_MEMORY;
    VX_TRY(dravel_mesh2cad_start_discrete_face(context, cls, face, tag));
    // Must come before the curvature limit, which works on the derivatives computed here, and
    // before the face is evaluated, which needs the uv grid.
    VX_TRY(dravel_mesh2cad_flat_prepare(tess));
    if (context.structure->has(dravel_mesh2cad_mesh_flag::second_order)) {
      VX_TRY(dravel_mesh2cad_flat_second_order_nodes(tess, context));
    }
    if (context.legacy_curvature == 0) VX_TRY(dravel_mesh2cad_flat_limit_curvature(tess));
    if (dravel_mesh2cad_is_nested(context)) {
      VX_TRY(dravel_mesh2cad_flat_original_uv(tess, context));
      VX_TRY(vornix_cad_face_set_original_geometry_translator(face, dravel_mesh2cad_flat_original_geometry));
    }
    // If this or an earlier step fails, the class still owns the tessellation, since the hand-over
    // flag is not yet set.
    VX_TRY(dravel_mesh2cad_bound_discrete_face(context, dcad, cls, face, dravel_mesh2cad_build_flat_points));
    // From here on the face frees the tessellation, the class no longer.
    cls.flags.set(dravel_mesh2cad_class_flag::tessellation_handed);
    VX_TRY(vornix_cad_face_set_delete_function(face, dravel_mesh2cad_tessellation_delete));
    VX_TRY(vornix_cad_face_set_clone_function(face, dravel_mesh2cad_tessellation_clone));
    // Comes after the edges and points, which rely on the marks that this clears.
    dravel_mesh2cad_finish_face(context);
    return VX_OK;
  });
}

// `data` is the tessellation given to the face at its creation. The position varies within a
// triangle, but the derivatives are constant over it and may jump across its sides, even on
// second-order input. A point that the grid cannot place is an error and leaves the outputs
// untouched; null outputs are skipped.
vornix_status dravel_mesh2cad_flat_evaluate(const double uv[2], double* xyz, double* su, double* sv, double* suu,
                                            double* suv, double* svv, void* data) {
  const tessellation& tess = *static_cast<const tessellation*>(data);
  const vec2 p{uv[0], uv[1]};
  const int t = dravel_mesh2cad_uv_grid_locate(tess, p);
  if (t == 0) return VX_ERROR;
  const dravel_mesh2cad_tess_triangle& triangle = tess.triangle(t);
  const auto put = [](double* out, vec3 value) {
    if (out) std::copy_n(value.data(), 3, out);
  };
  if (xyz) put(xyz, interpolate(tess, triangle, weights(tess, triangle, p)));
  const dravel_mesh2cad_derivatives& d = triangle.derivatives;
  put(su, d.su);
  put(sv, d.sv);
  put(suu, d.suu);
  put(suv, d.suv);
  put(svv, d.svv);
  return VX_OK;
}

// The weights of the second and third corners; the first is one minus their sum.
vec2 dravel_mesh2cad_flat_weights(const tessellation& tess, int t, vec2 uv) {
  const barycentric w = weights(tess, tess.triangle(t), uv);
  return {w.b, w.c};
}

vx_status dravel_mesh2cad_flat_prepare(tessellation& tess) {
  VX_TRY(dravel_mesh2cad_uv_grid_build(tess));
  return vx_guard([&] {
    // The order matters: the second derivatives are made from the first ones.
    first_derivatives(tess);
    second_derivatives(tess);
  });
}

vx_status dravel_mesh2cad_flat_limit_curvature(tessellation& tess) {
  return vx_guard([&] { limit_curvature(tess); });
}

vx_status dravel_mesh2cad_flat_second_order_nodes(tessellation& tess, const dravel_mesh2cad& context) {
  const dravel_mesh2cad_mesh& mesh = *context.structure;
  return vx_guard([&] {
    // Sized by the face, not by the mesh: a mesh may have many flat faces.
    vx_int_map node_of(tess.vertex_count());
    tess.mid_nodes.clear();
    for (dravel_mesh2cad_tess_triangle& t : tess.triangles) {
      for (int k = 0; k < 3; ++k) {
        const int a = tess.vertex(t.vertices[k]).mesh_vertex, b = tess.vertex(t.vertices[(k + 1) % 3]).mesh_vertex;
        // Looked up by mesh vertices, so both copies of a seam edge find the same node.
        const int node = mesh.extra_vertex_map.get({a, b});
        if (node < 1 || node > mesh.vertex_count()) continue;
        if (!node_of.contains(node)) {
          vec3 at;
          VX_TRY(vornix_mesh_get_vertex_coordinates(context.mesh, node, at.data()));
          tess.mid_nodes.push_back(at);
          // The place is stored after the push, so it counts from 1. If node 57 is met first it
          // becomes entry 1, and a neighbour sharing that side gets 1 again without a second copy.
          node_of.set(node, vx_count(tess.mid_nodes));
        }
        t.mid_nodes[k] = node_of.get(node);
      }
    }
    tess.mid_nodes.shrink_to_fit();
    return VX_OK;
  });
}

void dravel_mesh2cad_tessellation_delete(void* data) { vx_delete(static_cast<tessellation*>(data)); }

void* dravel_mesh2cad_tessellation_clone(void* data) {
  if (!data) return nullptr;
  try {
    // A full copy, so the cloned face and the first one can each delete their own. Running out of
    // memory is answered with null rather than an exception.
    return vx_new<tessellation>(*static_cast<const tessellation*>(data));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
