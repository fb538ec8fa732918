// Face locators, for the tags of the input under the result and for the host's sizes at the input's vertices.
#include "dravel/mesh2cad/locators.h"

#include "util/cad_access.h"
#include "vornix/sizemap.h"

namespace {

using class_type = dravel_mesh2cad_class_type;
using face_flag = dravel_mesh2cad_face_flag;

}  // namespace

// ---- Triangles ----

void dravel_mesh2cad_gather_plane_triangles(const dravel_mesh2cad& context, const dravel_mesh2cad_class& cls,
                                            dravel_mesh2cad_tessellation& out, bool with_tags) {
  const dravel_mesh2cad_mesh& mesh = *context.structure;
  // Three new vertices per face is the upper bound; shared corners make the real number smaller.
  vx_int_map own_vertex(3 * cls.faces.size());
  out.triangles.reserve(cls.faces.size());
  for (const int f : cls.faces) {
    dravel_mesh2cad_tess_triangle& triangle = out.triangles.emplace_back();
    triangle.face = f;
    if (with_tags) triangle.tag = mesh.face(f).tag;
    const auto& corners = mesh.face(f).vertices;
    for (int i = 0; i < 3; ++i) {
      // A new entry reads 0, which means not gathered yet, so local numbers start at 1. Faces with
      // corners (5, 8, 2) and (8, 2, 6) give four vertices and the triangles (1, 2, 3) and (2, 3,
      // 4).
      int& own = own_vertex[corners[i]];
      if (own == 0) {
        const vec3 xyz = mesh.at(corners[i]);
        // The mesh number stays with the vertex because read_sizes and read_metrics later ask the
        // map through it.
        out.vertices.push_back({cls.plane.uv(xyz), xyz, corners[i]});
        own = out.vertex_count();
      }
      triangle.vertices[i] = own;
    }
  }
}

// The grid of a flat class is copied, not built again.
void dravel_mesh2cad_copy_flat_triangles(const dravel_mesh2cad_class& cls, dravel_mesh2cad_tessellation& out,
                                         bool with_tags) {
  // The class must have a tessellation; dravel_face_locator_new_flat checks that before it calls.
  const dravel_mesh2cad_tessellation& tess = *cls.tessellation;
  out.vertices = tess.vertices;
  out.triangles = tess.triangles;
  out.uv_box = tess.uv_box;
  out.grid = tess.grid;
  if (!with_tags) {
    for (dravel_mesh2cad_tess_triangle& t : out.triangles) t.tag = 0;
  }
}

namespace {

// ---- Sizes and metrics at the vertices ----

// The host's number of an imported vertex.
int host_vertex(const dravel_mesh2cad& context, int imported) {
  // An empty map means that both numberings agree. Otherwise, with a map {4, 9}, imported vertex 2
  // is the host's 9.
  return context.vertex_map.empty() ? imported : context.vertex_map[imported - 1];
}

// A map that fails at a vertex stops the run there: the host's status is not passed on.
vx_status refuse_failing_map(const dravel_mesh2cad& context, vx_status read, int vertex) {
  // Lack of memory is passed on as it is; any other failure is reported once here, with the flag
  // telling the session so.
  if (read == VX_NO_MEMORY) return read;
  context.session->map_failure_reported = true;
  return dravel_error(*context.session, "Error : a size map fails at vertex %ld of the input mesh\n", vertex);
}

// At a vertex that a cut made, the size between the imported vertices around it, as on the faces before the cut.
vx_status read_sizes(const dravel_mesh2cad& context, const vornix_sizemap* map, dravel_face_locator& locator) {
  // Stands in wherever the map gives no positive size; the sign of the session's value is dropped.
  const double fallback = std::abs(context.session->max_size);
  for (const dravel_mesh2cad_tess_vertex& v : locator.triangles.vertices) {
    const dravel_mesh2cad_cut_vertex place = context.structure->imported_vertices(v.mesh_vertex);
    double blended = 0;
    // Up to three imported vertices, with 0 ending the list. Weights 0.25 and 0.75 with sizes 2
    // and 4 give 3.5. If the second size were 0 and the fallback 10, the result would be 0.5 + 7.5
    // = 8.
    for (int i = 0; i < 3 && place.vertices[i] != 0; ++i) {
      double size = 0;
      const int vertex = host_vertex(context, place.vertices[i]);
      const vx_status read = vornix_sizemap_iso_mesh_vertex_get_size(map, vertex, &size);
      if (read != VX_OK) return refuse_failing_map(context, read, vertex);
      // Not a number is no answer either, as on a CAD.
      blended += place.weights[i] * (size > 0 ? size : fallback);
    }
    locator.sizes.push_back(blended);
  }
  return VX_OK;
}

bool has_metric(const std::array<double, 9>& m) {
  return std::ranges::any_of(m, [](double x) { return x != 0; });
}

// The greatest of the three sizes over the least: sizes 1, 2 and 8 give 8. Call it only for a row
// that has_metric accepts, as an empty row would divide 0 by 0.
double anisotropy(const std::array<double, 9>& m) {
  return std::max({m[6], m[7], m[8]}) / std::min({m[6], m[7], m[8]});
}

vx_status read_metrics(const dravel_mesh2cad& context, const vornix_sizemap* map, dravel_face_locator& locator) {
  for (const dravel_mesh2cad_tess_vertex& v : locator.triangles.vertices) {
    double tensor[6] = {};
    // At a vertex that a cut made, the metric of the imported vertex of the greatest weight: metrics do not mix
    // linearly.
    const int vertex = host_vertex(context, context.structure->imported_vertices(v.mesh_vertex).nearest());
    const vx_status read = vornix_sizemap_aniso_mesh_vertex_get_metric(map, vertex, tensor);
    if (read != VX_OK) return refuse_failing_map(context, read, vertex);
    // The row is added before the test for an empty tensor, so that row i - 1 belongs to vertex i
    // even where the map gives no metric. Such a row stays all zero, which has_metric reads as
    // none.
    std::array<double, 9>& row = locator.metrics.emplace_back();
    if (std::ranges::all_of(tensor, [](double x) { return x == 0; })) continue;
    kelvra_tensor narrow;
    std::ranges::transform(tensor, narrow.begin(), [](double x) { return static_cast<float>(x); });
    kelvra_metric metric;
    if (kelvra_metric_from_tensor(narrow, metric) != VX_OK) {
      context.session->map_failure_reported = true;
      return dravel_error(*context.session,
                          "Error : a size map gives a metric that is not positive definite at vertex %ld of the "
                          "input mesh\n",
                          vertex);
    }
    // Two axes, then the three sizes; the third axis is not stored.
    row = {metric.axis1.x, metric.axis1.y, metric.axis1.z, metric.axis2.x, metric.axis2.y,
           metric.axis2.z, metric.h[0],    metric.h[1],    metric.h[2]};
  }
  for (const dravel_mesh2cad_tess_triangle& t : locator.triangles.triangles) {
    // Entry 0 counts the corners that have a metric, and the entries after it name them, from 1 to
    // 3. The most anisotropic goes first, because dravel_mesh2cad_aniso_metric_at_uv takes its
    // axes from there. With metrics at corners 2 and 3 and ratios 2 and 5, {2, 2, 3, 0} becomes
    // {2, 3, 2, 0}.
    std::array<int, 4>& list = locator.corners.emplace_back();
    for (int corner = 1; corner <= 3; ++corner) {
      if (has_metric(locator.metrics[t.vertices[corner - 1] - 1])) list[++list[0]] = corner;
    }
    int most = 1;
    for (int i = 2; i <= list[0]; ++i) {
      const auto ratio = [&](int at) { return anisotropy(locator.metrics[t.vertices[list[at] - 1] - 1]); };
      // Strictly greater, so that equal ratios keep the earlier corner.
      if (ratio(i) > ratio(most)) most = i;
    }
    if (list[0] > 0) std::swap(list[1], list[most]);
  }
  return VX_OK;
}

vx_status read_host_values(const dravel_mesh2cad& context, const vornix_sizemap* map, dravel_face_locator& locator) {
  // Without a map the locator serves tags only, and its sizes and metrics stay empty.
  if (!map) return VX_OK;
  const int type = vx_get(vornix_sizemap_get_type, map);
  return type == VORNIX_SIZEMAP_VERTEX_METRIC ? read_metrics(context, map, locator) : read_sizes(context, map, locator);
}

vx_status finish(const dravel_mesh2cad& context, const vornix_sizemap* map, vx_unique<dravel_face_locator> locator,
                 vx_unique<dravel_face_locator>& out) {
  VX_TRY(read_host_values(context, map, *locator));
  // Handed over only once the values are read, so a failure leaves the caller's pointer as it was.
  out = std::move(locator);
  return VX_OK;
}

// ---- Interpolation ----

struct barycentre {
  // 0 when no triangle was found. lb and lc are the weights of the second and third corners; the
  // first has 1 - lb - lc.
  int triangle = 0;
  double lb = 0, lc = 0;
};

barycentre locate(const dravel_face_locator& locator, vec2 p) {
  const dravel_mesh2cad_tessellation& tess = locator.triangles;
  const int t = dravel_mesh2cad_find_triangle(tess, p);
  if (t == 0) return {};
  const auto& v = tess.triangle(t).vertices;
  const vec2 a = tess.vertex(v[0]).uv, b = tess.vertex(v[1]).uv, c = tess.vertex(v[2]).uv;
  // With a = (0, 0), b = (4, 0), c = (0, 2) and p = (1, 1), lb is 2 / 8 = 0.25 and lc is -4 / -8 =
  // 0.5, which leaves 0.25 for a. Nothing is clamped here: outside the triangle a weight can be
  // negative or above 1.
  const double lb =
      ((c.y - a.y) * (p.x - a.x) - (c.x - a.x) * (p.y - a.y)) / ((c.y - a.y) * (b.x - a.x) - (c.x - a.x) * (b.y - a.y));
  const double lc =
      ((p.x - a.x) * (b.y - a.y) - (b.x - a.x) * (p.y - a.y)) / ((c.x - a.x) * (b.y - a.y) - (c.y - a.y) * (b.x - a.x));
  return {t, lb, lc};
}

// The weight scales the sizes and leaves the axes alone, so weighted corners can be summed size by
// size.
kelvra_metric metric_of(const std::array<double, 9>& m, double weight) {
  kelvra_metric metric;
  metric.axis1 = narrow(vec3{m[0], m[1], m[2]});
  metric.axis2 = narrow(vec3{m[3], m[4], m[5]});
  for (int i = 0; i < 3; ++i) metric.h[i] = static_cast<float>(weight * m[6 + i]);
  return metric;
}

// The least barycentric coordinate of p in the triangle: 0 or more inside.
double inside_measure(const dravel_mesh2cad_tessellation& tess, int t, vec2 p) {
  const auto& v = tess.triangle(t).vertices;
  const vec2 a = tess.vertex(v[0]).uv, b = tess.vertex(v[1]).uv, c = tess.vertex(v[2]).uv;
  const double area = cross(b - a, c - a);
  // A triangle without area gets the lowest measure, so it can never win the search. For the
  // others, dividing by the signed area makes the result independent of the triangle's
  // orientation.
  if (area == 0) return -vx_infinity;
  return std::min({cross(b - p, c - p), cross(c - p, a - p), cross(a - p, b - p)}) / area;
}

}  // namespace

// The grid answers first. If it finds nothing, all triangles are scanned for the one whose least
// barycentric coordinate is greatest, so a point just outside still gets a triangle: -0.1 wins
// over -0.4. The result is 0 if there are no triangles or none has an area.
int dravel_mesh2cad_find_triangle(const dravel_mesh2cad_tessellation& tess, vec2 p) {
  if (const int t = dravel_mesh2cad_uv_grid_locate(tess, p)) return t;
  int best = 0;
  double best_measure = -vx_infinity;
  for (int t = 1; t <= tess.triangle_count(); ++t) {
    const double measure = inside_measure(tess, t, p);
    if (measure > best_measure) best = t, best_measure = measure;
  }
  return best;
}

// The type must stay the one that dravel_mesh2cad_build_face_locators releases into the callback
// data, since the void pointer hides it.
void dravel_mesh2cad_face_locators_delete(void* locators) { vx_delete(static_cast<dravel_face_locators*>(locators)); }

vx_status dravel_face_locator_new_plane(const dravel_mesh2cad& context, const dravel_mesh2cad_class& cls,
                                        const vornix_sizemap* map, vx_unique<dravel_face_locator>& out) {
  if (!context.structure) return VX_ERROR;
  auto locator = vx_make<dravel_face_locator>();
  // Tags are gathered only when there is no size map. The grid is built from the gathered
  // triangles, so it has to follow.
  dravel_mesh2cad_gather_plane_triangles(context, cls, locator->triangles, !map);
  VX_TRY(dravel_mesh2cad_uv_grid_build(locator->triangles));
  return finish(context, map, std::move(locator), out);
}

vx_status dravel_face_locator_new_flat(const dravel_mesh2cad& context, const dravel_mesh2cad_class& cls,
                                       const vornix_sizemap* map, vx_unique<dravel_face_locator>& out) {
  if (!context.structure || !cls.tessellation) return VX_ERROR;
  auto locator = vx_make<dravel_face_locator>();
  // The copied tessellation brings its grid along, so none is built here as for a plane.
  dravel_mesh2cad_copy_flat_triangles(cls, locator->triangles, !map);
  return finish(context, map, std::move(locator), out);
}

vx_unique<dravel_face_locator> dravel_face_locator_new_seed(const dravel_mesh2cad& context,
                                                            const dravel_mesh2cad_class&, int face) {
  if (!context.structure) return nullptr;
  auto locator = vx_make<dravel_face_locator>();
  // No triangles are gathered: the tag of the given face answers for every position on the
  // surface.
  locator->seed = true;
  locator->seed_tag = context.structure->face(face).tag;
  return locator;
}

vx_status dravel_mesh2cad_build_face_locators(dravel_mesh2cad& context, vornix_cad*) {
  if (!context.structure) return VX_NO_MEMORY;
  const dravel_mesh2cad_mesh& mesh = *context.structure;
  auto locators = vx_make<dravel_face_locators>();
  // One slot per class, counted through the face that owns it; the loop below uses the same test,
  // so each class is handled once.
  locators->slots.resize(
      std::ranges::count_if(mesh.faces, [](const auto& f) { return f.owner_class && f.owns_class(); }));
  for (int f = 1; f <= mesh.face_count(); ++f) {
    const dravel_mesh2cad_face& face = mesh.face(f);
    if (!face.owner_class || !face.owns_class()) continue;
    const dravel_mesh2cad_class& cls = *face.owner_class;
    vx_unique<dravel_face_locator> locator;
    if (cls.is(class_type::plane)) {
      VX_TRY(dravel_face_locator_new_plane(context, cls, nullptr, locator));
    } else if (cls.is(class_type::flat)) {
      VX_TRY(dravel_face_locator_new_flat(context, cls, nullptr, locator));
    } else {
      locator = dravel_face_locator_new_seed(context, cls, f);
      if (!locator) return VX_ERROR;
    }
    // Face numbers start at 1 and slots at 0. A class whose number falls outside the slots is
    // passed over.
    const int slot = static_cast<int>(cls.face_number) - 1;
    if (slot >= 0 && slot < vx_count(locators->slots)) locators->slots[slot] = std::move(locator);
  }
  // Reached only when each locator was built, so an earlier failure leaves the session's locator
  // untouched. The callback data then owns the locators and frees them through the given function.
  dravel_triangle_locator& installed = context.session->triangle_locator;
  installed.locate = dravel_mesh2cad_input_triangle_at_uv;
  installed.data = dravel_callback_data(locators.release(), dravel_mesh2cad_face_locators_delete);
  return VX_OK;
}

vx_status dravel_mesh2cad_input_triangle_at_uv(int face, const double* uv, int* tag, void* locators) {
  // A planar face has the negative of its number as id.
  const dravel_face_locator* locator = static_cast<const dravel_face_locators*>(locators)->at(std::abs(face));
  if (!locator || !uv || !tag) return VX_ERROR;
  const dravel_mesh2cad_tessellation& tess = locator->triangles;
  // The seed case comes first because it has no triangles to search. A single triangle needs no
  // search either, so its tag is returned wherever the point lies.
  if (locator->seed) {
    *tag = locator->seed_tag;
  } else if (tess.triangle_count() == 1) {
    *tag = tess.triangle(1).tag;
  } else {
    const int t = dravel_mesh2cad_find_triangle(tess, vec2::load(uv));
    if (t == 0) return VX_ERROR;
    *tag = tess.triangle(t).tag;
  }
  return VX_OK;
}

vx_status dravel_mesh2cad_iso_size_at_uv(int face, const double* uv, double* size, void* locators) {
  const dravel_face_locator* locator = static_cast<const dravel_face_locators*>(locators)->at(face);
  if (!locator || locator->sizes.empty() || !uv || !size) return VX_ERROR;
  const barycentre at = locate(*locator, vec2::load(uv));
  if (at.triangle == 0) return VX_ERROR;
  const auto& v = locator->triangles.triangle(at.triangle).vertices;
  // Sizes 2, 6 and 4 with lb = 0.25 and lc = 0.5 give 2 + 1 + 1 = 4. Outside the triangle the same
  // formula extrapolates: lb = -1 and lc = 0 give -2, which is raised to 0.
  const double sa = locator->sizes[v[0] - 1], sb = locator->sizes[v[1] - 1], sc = locator->sizes[v[2] - 1];
  *size = std::max(0.0, sa + at.lb * (sb - sa) + at.lc * (sc - sa));
  return VX_OK;
}

vx_status dravel_mesh2cad_aniso_metric_at_uv(int face, const double* uv, double* out, void* locators) {
  const dravel_face_locator* locator = static_cast<const dravel_face_locators*>(locators)->at(face);
  if (!locator || locator->metrics.empty() || !uv || !out) return VX_ERROR;
  const barycentre at = locate(*locator, vec2::load(uv));
  if (at.triangle == 0) return VX_ERROR;
  // Six zeros mean no metric. They are what the caller gets, with VX_OK, when no corner has one,
  // when the blended sizes are all 0 or when the result cannot be turned into a tensor.
  std::fill(out, out + 6, 0.0);
  const double lb = std::clamp(at.lb, 0.0, 1.0), lc = std::clamp(at.lc, 0.0, 1.0);
  std::array<double, 3> weight{1 - lb - lc, lb, lc};
  const std::array<int, 4>& list = locator->corners[at.triangle - 1];
  const int n = list[0];
  if (n == 0) return VX_OK;
  // A lone metric holds over the whole triangle, whatever the position.
  if (n == 1) weight[list[1] - 1] = 1;
  if (n == 2) {
    // The two weights are scaled to sum to 1, so the corner without a metric does not shrink the
    // sizes: 0.2 and 0.3 become 0.4 and 0.6. At that corner both are 0, and the division is
    // skipped.
    const double sum = weight[list[1] - 1] + weight[list[2] - 1];
    if (sum != 0) weight[list[1] - 1] /= sum, weight[list[2] - 1] /= sum;
  }
  const auto& v = locator->triangles.triangle(at.triangle).vertices;
  const auto corner_metric = [&](int i) {
    return metric_of(locator->metrics[v[list[i] - 1] - 1], weight[list[i] - 1]);
  };
  // The axes come from the first listed corner, even where its weight is 0, and stay fixed. The
  // other corners add only their weighted size along those axes: with aligned axes, size 4 at
  // weight 0.25 and size 8 at weight 0.75 give 1 + 6 = 7.
  kelvra_metric result = corner_metric(1);
  for (int i = 2; i <= n; ++i) {
    // A corner without weight adds nothing.
    if (weight[list[i] - 1] == 0) continue;
    const kelvra_metric other = corner_metric(i);
    for (int axis = 0; axis < 3; ++axis) {
      result.h[axis] += static_cast<float>(kelvra_metric_size_along(other, result.axis(axis)));
    }
  }
  if (result.h[0] == 0 && result.h[1] == 0 && result.h[2] == 0) return VX_OK;
  kelvra_tensor tensor;
  if (kelvra_metric_to_tensor(result, tensor) != VX_OK) return VX_OK;
  std::copy(tensor.begin(), tensor.end(), out);
  return VX_OK;
}
