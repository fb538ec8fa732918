// The import of the input mesh into the record that the classification works on, with the validation of the input.
#include <cfloat>

#include "dravel/mesh2cad/hybrid.h"
#include "dravel/mesh2cad/mesh2cad.h"
#include "util/geometry.h"

namespace {

using vertex_flag = dravel_mesh2cad_vertex_flag;
using edge_flag = dravel_mesh2cad_edge_flag;
using face_flag = dravel_mesh2cad_face_flag;
using mesh_flag = dravel_mesh2cad_mesh_flag;
using import_option = dravel_mesh2cad_import_option;

constexpr int kReportVerbosity = 20;

// Codes of the messages about an input that cannot be meshed.
constexpr int kNoVerticesCode = -2210;
constexpr int kNotFiniteCode = -2211;
constexpr int kUndefinedVertexCode = -2212;
constexpr int kDegeneratedCode = -2222;
constexpr int kSelfCrossingCode = -2225;
constexpr int kVerticesLostCode = 8008;
constexpr int kUntaggedLinesLeftOutCode = 8009;

constexpr int kTriangleSides = 3, kQuadrilateralSides = 4;
constexpr int kQuadrilateralCentreNode = 4;
constexpr int kMaxExtraNodes = 19;
constexpr int kQuadSeedKind = 3000, kTriangleSeedKind = 2000;

// How the two triangles along a diagonal of a quadrilateral face against it, from the worst.
enum split_orientation { kTurnsOver, kHasNoArea, kFacesItsWay };

// Two triangles whose normals lie further apart than 170 degrees fold onto each other, as a face turned over against
// its plane does.
constexpr double kFoldCosine = -0.98480775301;

// A read that failed counts as 0.
int read_or_zero(vornix_status (*getter)(const vornix_mesh*, int32_t, int32_t*), const vornix_mesh* mesh, int n) {
  int32_t value = 0;
  return getter(mesh, n, &value) == VX_OK ? value : 0;
}

vx_status invalid_input(const dravel_mesh2cad_mesh& mesh, int code, std::span<const int32_t> data, const char* text,
                        int number) {
  if (mesh.session->verbosity >= 0) dravel_report(*mesh.session, code, data, {}, text, number);
  return VX_ERROR;
}

vx_status invalid_input(const dravel_mesh2cad_mesh& mesh, int code, const char* text) {
  if (mesh.session->verbosity >= 0) dravel_report(*mesh.session, code, {}, {}, text);
  return VX_ERROR;
}

void report_count(const dravel_mesh2cad_mesh& mesh, const char* text, int count) {
  if (mesh.is_top_level()) dravel_info(*mesh.session, kReportVerbosity, text, count);
}

bool respects_required(const dravel_mesh2cad_mesh& mesh) {
  return !mesh.has(import_option::clear_required) && mesh.has(import_option::respect_required);
}

int face_tag(const dravel_mesh2cad_mesh& mesh, int input_tag) {
  return mesh.has(import_option::clear_tags) ? 0 : input_tag;
}

bool in_range(const dravel_mesh2cad_mesh& mesh, std::span<const int32_t> vertices) {
  return std::ranges::all_of(vertices, [&](int v) { return v >= 1 && v <= mesh.vertex_count(); });
}

template <size_t n>
bool has_repeat(const std::array<int, n>& v) {
  for (size_t i = 0; i < n; ++i) {
    if (std::find(v.begin() + i + 1, v.end(), v[i]) != v.end()) return true;
  }
  return false;
}

void map_extra_node(dravel_mesh2cad_mesh& mesh, vx_pair side, int node, int expected) {
  if (mesh.extra_vertex_map.empty()) mesh.extra_vertex_map.reserve(expected);
  mesh.extra_vertex_map.set({side.a, side.b}, node);
}

// ---- Triangles ----

vx_status import_triangle(dravel_mesh2cad_mesh& mesh, int t, int expected_sides) {
  const vornix_mesh* input = mesh.input;
  std::array<int32_t, 3> v{};
  VX_TRY(vornix_mesh_get_triangle_vertices(input, t, v.data()));
  if (!in_range(mesh, v)) {
    return invalid_input(mesh, kUndefinedVertexCode, {},
                         "Invalid input mesh : a triangle (%ld) points to an undefined vertex\n", t);
  }
  if (has_repeat(v)) {
    const int32_t data[] = {t};
    return invalid_input(mesh, kDegeneratedCode, data, "Invalid input mesh : triangle %ld is degenerated\n", t);
  }
  int32_t kind = VORNIX_EXTRA_VERTICES_NONE;
  std::array<int32_t, kMaxExtraNodes> nodes{};
  VX_TRY(vornix_mesh_get_triangle_extra_vertices(input, t, &kind, nodes.data()));
  if (kind == VORNIX_EXTRA_VERTICES_TRIANGLE) {
    // A node that names no vertex would leave its side straight, without a word.
    if (!in_range(mesh, std::span(nodes).first(kTriangleSides))) {
      return invalid_input(mesh, kUndefinedVertexCode, {},
                           "Invalid input mesh : a triangle (%ld) points to an undefined vertex\n", t);
    }
    // A node on a corner, or on another side's node, folds the element onto itself.
    if (has_repeat(std::array<int, 6>{v[0], v[1], v[2], nodes[0], nodes[1], nodes[2]})) {
      const int32_t data[] = {t};
      return invalid_input(mesh, kDegeneratedCode, data, "Invalid input mesh : triangle %ld is degenerated\n", t);
    }
    mesh.flags.set(mesh_flag::second_order);
    for (int k = 0; k < kTriangleSides; ++k) {
      map_extra_node(mesh, {v[k], v[(k + 1) % kTriangleSides]}, nodes[k], expected_sides);
    }
  }
  dravel_mesh2cad_face& face = mesh.faces.emplace_back();
  face.vertices = v;
  face.tag = face_tag(mesh, read_or_zero(vornix_mesh_get_triangle_tag, input, t));
  if (respects_required(mesh) && read_or_zero(vornix_mesh_get_triangle_required_status, input, t) != 0) {
    face.flags.set(face_flag::required);
    ++mesh.required_face_count;
  }
  return VX_OK;
}

// ---- Quadrilaterals, each split into two triangles ----

// The sides of the triangles read so far and of every quadrilateral of the input.
vx_status collect_sides(const dravel_mesh2cad_mesh& mesh, int quadrilaterals, vx_edge_hash& sides) {
  for (const dravel_mesh2cad_face& face : mesh.faces) dravel_mesh2cad_add_sides(sides, face.vertices);
  for (int q = 1; q <= quadrilaterals; ++q) {
    std::array<int32_t, 4> v{};
    VX_TRY(vornix_mesh_get_quadrangle_vertices(mesh.input, q, v.data()));
    dravel_mesh2cad_add_sides(sides, v);
  }
  return VX_OK;
}

vx_status split_quadrilateral(const dravel_mesh2cad_mesh& mesh, const vx_edge_hash& sides, int number,
                              const std::array<int32_t, 4>& q, std::array<std::array<int, 3>, 2>& halves) {
  const auto diagonal = [&](int a, int b) {
    return dravel_mesh2cad_diagonal{.is_side = sides.contains({a, b}),
                                    .on_input_edge = dravel_mesh2cad_mesh_find_edge(mesh, {a, b}) != 0};
  };
  const std::array<vec3, 4> p = {mesh.at(q[0]), mesh.at(q[1]), mesh.at(q[2]), mesh.at(q[3])};
  return dravel_mesh2cad_split_quadrilateral(*mesh.session, number, q, p, diagonal(q[0], q[2]), diagonal(q[1], q[3]),
                                             halves);
}

vx_status import_quadrilateral(dravel_mesh2cad_mesh& mesh, vx_edge_hash& sides, int q, int triangle_count,
                               int expected_sides) {
  const vornix_mesh* input = mesh.input;
  std::array<int32_t, 4> v{};
  VX_TRY(vornix_mesh_get_quadrangle_vertices(input, q, v.data()));
  if (!in_range(mesh, v)) {
    return invalid_input(mesh, kUndefinedVertexCode, {},
                         "Invalid input mesh : a quadrilateral (%ld) points to an undefined vertex\n", q);
  }
  VX_TRY(dravel_mesh2cad_check_quadrilateral_corners(*mesh.session, v, q));
  std::array<std::array<int, 3>, 2> halves;
  VX_TRY(split_quadrilateral(mesh, sides, q, v, halves));
  sides.insert({halves[0][0], halves[0][2]});
  int32_t kind = VORNIX_EXTRA_VERTICES_NONE;
  std::array<int32_t, kMaxExtraNodes> nodes{};
  VX_TRY(vornix_mesh_get_quadrangle_extra_vertices(input, q, &kind, nodes.data()));
  if (kind == VORNIX_EXTRA_VERTICES_QUADRANGLE) {
    if (!in_range(mesh, std::span(nodes).first(kQuadrilateralSides + 1))) {
      return invalid_input(mesh, kUndefinedVertexCode, {},
                           "Invalid input mesh : a quadrilateral (%ld) points to an undefined vertex\n", q);
    }
    if (has_repeat(std::array<int, 9>{v[0], v[1], v[2], v[3], nodes[0], nodes[1], nodes[2], nodes[3], nodes[4]})) {
      const int32_t data[] = {q};
      return invalid_input(mesh, kDegeneratedCode, data, "Invalid input mesh : quadrilateral %ld is degenerated\n",
                           q);
    }
    mesh.flags.set(mesh_flag::second_order);
    for (int k = 0; k < kQuadrilateralSides; ++k) {
      map_extra_node(mesh, {v[k], v[(k + 1) % kQuadrilateralSides]}, nodes[k], expected_sides);
    }
    // Only the cut is a side of its triangles; the other diagonal may be the side of another element, whose node it
    // keeps.
    map_extra_node(mesh, {halves[0][0], halves[0][2]}, nodes[kQuadrilateralCentreNode], expected_sides);
  }
  const int tag = face_tag(mesh, read_or_zero(vornix_mesh_get_quadrangle_tag, input, q));
  const bool required =
      respects_required(mesh) && read_or_zero(vornix_mesh_get_quadrangle_required_status, input, q) != 0;
  const int first = triangle_count + 2 * q - 1, second = first + 1;
  for (const auto& corners : halves) {
    dravel_mesh2cad_face& face = mesh.faces.emplace_back();
    face.vertices = corners;
    face.tag = tag;
    if (required) face.flags.set(face_flag::required);
  }
  mesh.face_source_quadrilateral[first - 1] = mesh.face_source_quadrilateral[second - 1] = q;
  if (required) {
    mesh.quadrilateral_twins.set(first, second);
    mesh.quadrilateral_twins.set(second, first);
    mesh.required_face_count += 2;
  }
  return VX_OK;
}

vx_status read_counts(const vornix_mesh* input, int& triangles, int& quadrilaterals, int& edges) {
  VX_TRY(vornix_mesh_get_triangle_count(input, &triangles));
  VX_TRY(vornix_mesh_get_quadrangle_count(input, &quadrilaterals));
  return vornix_mesh_get_edge_count(input, &edges);
}

// ---- The whole input ----

vx_flags<import_option> top_level_options(const dravel_mesh2cad& context) {
  const dravel_session& session = *context.session;
  vx_flags<import_option> options{import_option::top_level};
  if (session.has(dravel_entity_option::clear_tags)) options.set(import_option::clear_tags);
  if (session.has(dravel_entity_option::respect_tags)) options.set(import_option::respect_tags);
  if (session.has(dravel_entity_option::clear_required)) options.set(import_option::clear_required);
  if (session.has(dravel_entity_option::respect_required)) options.set(import_option::respect_required);
  if (context.hybrid) options.set(import_option::hybrid);
  if (!context.hybrid && !dravel_mesh2cad_is_nested(context)) options.set(import_option::leave_out_untagged_lines);
  return options;
}

vx_status import_entities(dravel_mesh2cad_mesh& mesh) {
  VX_TRY(dravel_mesh2cad_mesh_import_vertices(mesh));
  VX_TRY(dravel_mesh2cad_mesh_import_edges(mesh));
  VX_TRY(dravel_mesh2cad_mesh_import_faces(mesh));
  VX_TRY(dravel_mesh2cad_mesh_import_subdomains(mesh));
  return dravel_mesh2cad_mesh_build_neighbours(mesh);
}

void settle_max_size(dravel_session& session, double diagonal) {
  if (session.max_size <= 0) session.max_size = diagonal * session.max_size_relative;
}

vx_status mark_ridges_and_corners(dravel_mesh2cad& context) {
  dravel_mesh2cad_mesh& mesh = *context.structure;
  const dravel_mesh2cad_ridge_parameters parameters{
      .angle = context.ridge_angle, .class_angle = 0.8 * context.ridge_angle, .dihedral = context.compute_ridges != 0};
  VX_TRY(dravel_mesh2cad_mesh_detect_ridges(mesh, parameters));
  VX_TRY(dravel_mesh2cad_mesh_detect_particular_ridges(mesh));
  dravel_mesh2cad_mesh_set_face_edge_flags(mesh);
  return VX_OK;
}

// A coordinate that is not a finite number is refused before anything measures a distance with it: the cleaning
// would merge its vertex with any other, and the box would take it in. So is one so large that the square of a
// distance to it is not finite either.
vx_status check_coordinates(const vornix_mesh* input, const dravel_session& session) {
  const double largest = std::sqrt(DBL_MAX) / 4;
  int32_t count = 0;
  VX_TRY(vornix_mesh_get_vertex_count(input, &count));
  for (int v = 1; v <= count; ++v) {
    vec3 xyz;
    VX_TRY(vornix_mesh_get_vertex_coordinates(input, v, xyz.data()));
    const bool finite = is_finite(xyz);
    if (finite && std::max({std::abs(xyz.x), std::abs(xyz.y), std::abs(xyz.z)}) <= largest) continue;
    if (session.verbosity >= 0) {
      const int32_t data[] = {v};
      if (finite) {
        dravel_report(session, kNotFiniteCode, data, {},
                      "Invalid input mesh : vertex %ld has a coordinate beyond %g, too large to measure distances "
                      "with\n",
                      v, largest);
      } else {
        dravel_report(session, kNotFiniteCode, data, {},
                      "Invalid input mesh : vertex %ld has a coordinate that is not a finite number\n", v);
      }
    }
    return VX_ERROR;
  }
  return VX_OK;
}

// A corner or a required vertex on no element and no edge has nothing to stand on in what is built: the host hears
// of it, by its own number (`host_vertices` maps those of a cleaned copy), and the run is a warning.
void report_lost_vertices(const dravel_mesh2cad_mesh& mesh, const vx_int_array& host_vertices,
                          dravel_session& session) {
  vx_vector<bool> used(mesh.vertex_count() + 1, false);
  for (const dravel_mesh2cad_face& face : mesh.faces) {
    for (const int v : face.vertices) used[v] = true;
  }
  for (int e = 1; e <= mesh.edge_count(); ++e) used[mesh.edge(e).vertices.a] = used[mesh.edge(e).vertices.b] = true;
  int first = 0, count = 0;
  for (int v = 1; v <= mesh.vertex_count(); ++v) {
    if (used[v] || !mesh.vertex(v).flags.any(vertex_flag::input_corner, vertex_flag::required)) continue;
    if (first == 0) first = host_vertices.empty() ? v : host_vertices[v - 1];
    ++count;
  }
  if (count == 0) return;
  const int32_t data[] = {first, count};
  dravel_report(session, kVerticesLostCode, data, {},
                "Warning : vertex %ld of the input mesh is a corner or a required vertex, but lies on no element or "
                "edge, and cannot be kept (vertices in that case: %ld)\n",
                first, count);
  session.input_vertices_lost = true;
}

// Free edges without a tag make no wire (they would leave only their vertices in the result), and set no size: the
// box is measured again without the vertices that only they hold. An input that was nothing but such edges is empty.
vx_status leave_out_untagged_lines(dravel_mesh2cad_mesh& mesh, const dravel_session& session) {
  const int32_t count = vx_to_int(std::ranges::count_if(
      mesh.edges, [](const dravel_mesh2cad_edge& edge) { return edge.flags.any(edge_flag::left_out); }));
  if (count == 0) return VX_OK;
  dravel_report(session, kUntaggedLinesLeftOutCode, std::span(&count, 1), {},
                "Warning : %ld edges of the input mesh lie on no element and have no tag: they are left out of the "
                "result, with the vertices that only they hold. Give them a tag to keep them as wires\n",
                count);
  if (mesh.faces.empty() && mesh.free_edge_count == 0) {
    return invalid_input(mesh, kNoVerticesCode, "Invalid input mesh : empty mesh\n");
  }
  dravel_mesh2cad_mesh_compute_box(mesh);
  return VX_OK;
}

// The ends of the host's edges and wires and its face points stay corners of what is built from its definitions.
void mark_definition_ends(const dravel_hybrid& hybrid, dravel_mesh2cad_mesh& mesh) {
  const int count = std::min(mesh.vertex_count(), vx_count(hybrid.end_flags) - 1);
  for (int v = 1; v <= count; ++v) {
    if (hybrid.end_flags[v] != 0) mesh.vertex(v).flags.set(vertex_flag::corner);
  }
}

}  // namespace

void dravel_mesh2cad_add_sides(vx_edge_hash& sides, std::span<const int> corners) {
  const int n = vx_count(corners);
  for (int k = 0; k < n; ++k) sides.insert({corners[k], corners[(k + 1) % n]});
}

vx_status dravel_mesh2cad_check_quadrilateral_corners(const dravel_session& session, const std::array<int, 4>& corners,
                                                      int number) {
  // Whatever the cut, two equal corners give a triangle with a repeated vertex, or two that lie on each other.
  if (!has_repeat(corners)) return VX_OK;
  const int32_t data[] = {number};
  if (session.verbosity >= 0) {
    dravel_report(session, kDegeneratedCode, data, {}, "Invalid input mesh : quadrilateral %ld is degenerated\n",
                  number);
  }
  return VX_ERROR;
}

vx_status dravel_mesh2cad_split_quadrilateral(const dravel_session& session, int number, const std::array<int, 4>& q,
                                              const std::array<vec3, 4>& p, dravel_mesh2cad_diagonal q0_q2,
                                              dravel_mesh2cad_diagonal q1_q3,
                                              std::array<std::array<int, 3>, 2>& halves) {
  const std::array<std::array<int, 3>, 2> along_q0_q2 = {{{q[0], q[1], q[2]}, {q[2], q[3], q[0]}}};
  const std::array<std::array<int, 3>, 2> along_q1_q3 = {{{q[1], q[2], q[3]}, {q[3], q[0], q[1]}}};
  // The quadrilateral faces the way of its vector area. Along the diagonal that lies outside a non-convex
  // quadrilateral, the smaller triangle faces the other way; a quadrilateral that crosses itself has one such triangle
  // along either diagonal. A warped quadrilateral may have two triangles that face apart, yet both its way. A triangle
  // without area faces no way and turns nothing over, as a triangle of the input without area does not; but where the
  // quadrilateral has no vector area either, two triangles that face apart tell a symmetric crossing.
  const vec3 facing = cross(p[2] - p[0], p[3] - p[1]);
  const auto orientation = [&](int a, int b, int c, int d) {
    const vec3 first = cross(p[b] - p[a], p[c] - p[a]), second = cross(p[d] - p[c], p[a] - p[c]);
    const double first_way = dot(first, facing), second_way = dot(second, facing);
    if (first_way < 0 || second_way < 0) return kTurnsOver;
    if (first_way > 0 && second_way > 0) return kFacesItsWay;
    return dot(first, second) < 0 ? kTurnsOver : kHasNoArea;
  };
  split_orientation along_q0_q2_is = orientation(0, 1, 2, 3), along_q1_q3_is = orientation(1, 2, 3, 0);
  // Where a quadrilateral is warped so far that a triangle turns away from its vector area along either diagonal,
  // that area tells no cut: one that folds its two triangles onto each other is worse than one that bends them apart,
  // and two that bend them are told apart as those of a plane quadrilateral.
  const auto folds = [&](int a, int b, int c, int d) {
    const vec3 first = cross(p[b] - p[a], p[c] - p[a]), second = cross(p[d] - p[c], p[a] - p[c]);
    const double lengths = norm(first) * norm(second);
    return lengths > 0 && dot(first, second) < kFoldCosine * lengths;
  };
  if (along_q0_q2_is == kTurnsOver && along_q1_q3_is == kTurnsOver) {
    along_q0_q2_is = folds(0, 1, 2, 3) ? kTurnsOver : kFacesItsWay;
    along_q1_q3_is = folds(1, 2, 3, 0) ? kTurnsOver : kFacesItsWay;
  }
  if (along_q0_q2_is == kTurnsOver && along_q1_q3_is == kTurnsOver) {
    const int32_t data[] = {number};
    if (session.verbosity >= 0) {
      dravel_report(session, kSelfCrossingCode, data, {},
                    "Invalid input mesh : quadrilateral %ld folds over itself: neither diagonal cuts it into two "
                    "triangles that face the same way\n",
                    number);
    }
    return VX_ERROR;
  }
  if (along_q0_q2_is != along_q1_q3_is) {
    halves = along_q0_q2_is > along_q1_q3_is ? along_q0_q2 : along_q1_q3;
    return VX_OK;
  }
  if (q0_q2.is_side != q1_q3.is_side) {
    halves = q1_q3.is_side ? along_q0_q2 : along_q1_q3;
  } else if (q0_q2.on_input_edge != q1_q3.on_input_edge) {
    halves = q0_q2.on_input_edge ? along_q0_q2 : along_q1_q3;
  } else {
    const auto defect = [&](int a, int b, int c) {
      return std::abs(1 - kelvra_geom_triangle_quality(p[a], p[b], p[c]));
    };
    const double defect_q0_q2 = std::max(defect(0, 1, 2), defect(2, 3, 0));
    const double defect_q1_q3 = std::max(defect(3, 0, 1), defect(1, 2, 3));
    halves = defect_q1_q3 > defect_q0_q2 ? along_q0_q2 : along_q1_q3;
  }
  return VX_OK;
}

vx_status dravel_mesh2cad_mesh_import_vertices(dravel_mesh2cad_mesh& mesh) {
  int32_t count = 0;
  VX_TRY(vornix_mesh_get_vertex_count(mesh.input, &count));
  if (mesh.is_top_level() && count <= 0) {
    return invalid_input(mesh, kNoVerticesCode, "Invalid input mesh : no vertices\n");
  }
  const bool hybrid = mesh.has(import_option::hybrid);
  const bool reads_required = !mesh.has(import_option::clear_tags) && mesh.respects_tags() && respects_required(mesh);
  dravel_mesh2cad_mesh_reserve(mesh, count, 0, 0, 0);
  for (int i = 1; i <= count; ++i) {
    dravel_mesh2cad_vertex& v = mesh.vertices.emplace_back();
    VX_TRY(vornix_mesh_get_vertex_coordinates(mesh.input, i, v.xyz.data()));
    v.tag = read_or_zero(vornix_mesh_get_vertex_tag, mesh.input, i);
    if (hybrid && v.tag != 0) {
      v.flags.set(vertex_flag::corner);
      ++mesh.corner_count;
    }
    if (reads_required && read_or_zero(vornix_mesh_get_vertex_required_status, mesh.input, i) != 0) {
      v.flags.set(vertex_flag::corner, vertex_flag::required);
      ++mesh.corner_count;
    }
    if (read_or_zero(vornix_mesh_get_vertex_corner_property, mesh.input, i) != 0) {
      v.flags.set(vertex_flag::input_corner, vertex_flag::corner, vertex_flag::required);
      ++mesh.corner_count;
    }
  }
  report_count(mesh, "Imported %ld vertices from mesh\n", count);
  return VX_OK;
}

vx_status dravel_mesh2cad_mesh_import_edges(dravel_mesh2cad_mesh& mesh) {
  int32_t count = 0;
  VX_TRY(vornix_mesh_get_edge_count(mesh.input, &count));
  dravel_mesh2cad_mesh_reserve(mesh, 0, count, 0, 0);
  for (int e = 1; e <= count; ++e) {
    std::array<int32_t, 2> ends{};
    VX_TRY(vornix_mesh_get_edge_vertices(mesh.input, e, ends.data()));
    if (!in_range(mesh, ends)) {
      return invalid_input(mesh, kUndefinedVertexCode, {},
                           "Invalid input mesh : an edge (%ld) points to an undefined vertex\n", e);
    }
    // As a triangle that repeats a vertex, an edge on one vertex is no element of the host's. The segments of a
    // hybrid CAD's discrete definitions are the mesher's own.
    if (ends[0] == ends[1] && mesh.is_top_level() && !mesh.has(import_option::hybrid)) {
      const int32_t data[] = {e};
      return invalid_input(mesh, kDegeneratedCode, data, "Invalid input mesh : edge %ld is degenerated\n", e);
    }
    dravel_mesh2cad_edge& edge = mesh.edge(dravel_mesh2cad_mesh_add_edge(mesh, {ends[0], ends[1]}));
    edge.tag = read_or_zero(vornix_mesh_get_edge_tag, mesh.input, e);
    edge.input_number = e;
    int32_t ridge = 0;
    VX_TRY(vornix_mesh_get_edge_ridge_property(mesh.input, e, &ridge));
    if (ridge != 0) edge.flags.set(edge_flag::input_ridge);
    if (respects_required(mesh) && read_or_zero(vornix_mesh_get_edge_required_status, mesh.input, e) != 0) {
      edge.flags.set(edge_flag::required);
    }
    if (edge.flags.any(edge_flag::input_ridge, edge_flag::required)) {
      edge.flags.set(edge_flag::ridge);
      for (const int end : ends) {
        mesh.vertex(end).flags.set(vertex_flag::ridge_end, vertex_flag::ridge);
        ++mesh.vertex(end).ridge_count;
      }
    }
  }
  report_count(mesh, "Imported %ld edges from mesh\n", count);
  return VX_OK;
}

vx_status dravel_mesh2cad_mesh_import_faces(dravel_mesh2cad_mesh& mesh) {
  int32_t triangles = 0, quadrilaterals = 0, edges = 0;
  VX_TRY(read_counts(mesh.input, triangles, quadrilaterals, edges));
  if (mesh.is_top_level() && triangles == 0 && quadrilaterals == 0 && edges == 0) {
    return invalid_input(mesh, kNoVerticesCode, "Invalid input mesh : empty mesh\n");
  }
  if (triangles < 0 || quadrilaterals < 0) return VX_ERROR;
  const int face_count = triangles + 2 * quadrilaterals;
  dravel_mesh2cad_mesh_reserve(mesh, 0, 0, face_count, 0);
  if (quadrilaterals > 0) {
    mesh.face_source_quadrilateral.assign(face_count, 0);
    mesh.quadrilateral_twins.reserve(std::max(1, quadrilaterals / 100));
  }
  const int expected_sides = triangles + quadrilaterals;
  for (int t = 1; t <= triangles; ++t) VX_TRY(import_triangle(mesh, t, expected_sides));
  vx_edge_hash sides;
  if (quadrilaterals > 0) VX_TRY(collect_sides(mesh, quadrilaterals, sides));
  for (int q = 1; q <= quadrilaterals; ++q) VX_TRY(import_quadrilateral(mesh, sides, q, triangles, expected_sides));
  if (mesh.face_count() != face_count) return VX_ERROR;
  report_count(mesh, "Imported %ld faces from mesh\n", mesh.face_count());
  return VX_OK;
}

vx_status dravel_mesh2cad_mesh_import_subdomains(dravel_mesh2cad_mesh& mesh) {
  int32_t count = 0, triangles = 0, quadrilaterals = 0;
  VX_TRY(vornix_mesh_get_subdomain_count(mesh.input, &count));
  VX_TRY(vornix_mesh_get_triangle_count(mesh.input, &triangles));
  VX_TRY(vornix_mesh_get_quadrangle_count(mesh.input, &quadrilaterals));
  mesh.subdomains.assign(std::max(count, 0), {});
  for (int i = 1; i <= count; ++i) {
    int32_t first = 0, kind = 0, seed = 0, last = 0;
    VX_TRY(vornix_mesh_get_subdomain_description(mesh.input, i, &first, &kind, &seed, &last));
    dravel_mesh2cad_subdomain& subdomain = mesh.subdomains[i - 1];
    const bool on_triangle = kind == kTriangleSeedKind || kind == VORNIX_EXTRA_VERTICES_TRIANGLE;
    const bool on_quadrilateral = kind == kQuadSeedKind || kind == VORNIX_EXTRA_VERTICES_QUADRANGLE;
    if (!on_triangle && !on_quadrilateral) continue;
    // A seed on no element would point the subdomain at a face of another kind, or at none.
    if (seed < 1 || seed > (on_triangle ? triangles : quadrilaterals)) {
      return invalid_input(mesh, kUndefinedVertexCode, {},
                           "Invalid input mesh : subdomain %ld is seeded on an undefined element\n", i);
    }
    subdomain = {.seed_face = on_triangle ? seed : triangles + 2 * seed, .first = first, .last = last};
  }
  if (count > 0) report_count(mesh, "Imported %ld subdomains from mesh\n", count);
  return VX_OK;
}

vx_status dravel_mesh2cad_import_mesh(dravel_mesh2cad& context) {
  dravel_session& session = *context.session;
  if (context.mesh) VX_TRY(check_coordinates(context.mesh, session));
  if (!dravel_mesh2cad_is_nested(context) && !context.hybrid) {
    VX_TRY(dravel_mesh2cad_resilient_clean(context));
    VX_TRY(dravel_poll(session));
    if (context.host_mesh && session.has(dravel_run_flag::debug) && session.verbosity >= 0) {
      dravel_say(session, "Invalid input mesh : resilient required\n");
    }
  }
  if (!context.mesh) return VX_NO_MEMORY;
  auto mesh = vx_make<dravel_mesh2cad_mesh>();
  mesh->input = context.mesh;
  mesh->session = &session;
  mesh->options = top_level_options(context);
  mesh->flags.set(mesh_flag::top_level);
  VX_TRY(import_entities(*mesh));
  VX_TRY(dravel_poll(session));
  // A volume cannot be told from the surface of a solid whose faces look both ways.
  if (!dravel_mesh2cad_is_nested(context) && !context.hybrid) {
    VX_TRY(dravel_mesh2cad_mesh_check_orientation(*mesh, session.input_faces_both_ways));
  }
  VX_TRY(dravel_poll(session));
  if (context.hybrid) {
    mark_definition_ends(*context.hybrid, *mesh);
  } else if (!dravel_mesh2cad_is_nested(context)) {
    report_lost_vertices(*mesh, context.vertex_map, session);
  }

  dravel_mesh2cad_mesh_compute_box(*mesh);
  context.structure = std::move(mesh);
  VX_TRY(dravel_mesh2cad_mesh_build_free_edge_graph(*context.structure));
  VX_TRY(leave_out_untagged_lines(*context.structure, session));
  context.mesh_size = context.structure->size;
  settle_max_size(session, context.structure->size);
  VX_TRY(dravel_mesh2cad_mesh_build_vertex_graph(*context.structure));
  VX_TRY(dravel_poll(session));
  return mark_ridges_and_corners(context);
}
