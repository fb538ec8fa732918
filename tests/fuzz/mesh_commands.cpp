// What a script can do to its input mesh: build it from small meshes, from the mesh of a built-in model or vertex by
// vertex, mark it, and damage it as files from other tools are damaged.

#include <cmath>

#include "fuzz/draft.h"
#include "fuzz/script.h"
#include "models/builtin_models.h"
#include "support/mesh_check.h"
#include "util/handles.h"
#include "vornix/kelvra.h"

namespace {

using args = const double*;
using element = input_mesh::element;

// Bounds the sizes that scripts choose freely: mesh_grid 99999 builds the grid for 30, and
// mesh_grid 0 the one for 1.
int clamped(double value, int low, int high) { return std::clamp(whole(value), low, high); }

// ---- Whole meshes ----

constexpr const char* kModelSizes[] = {"0.15r", "0.2r", "0.3r", "0.5r"};

// The corner numbers are taken over unchanged, so the vertices must keep their order. Whatever
// does not have three corners is filed as a quadrangle.
input_mesh snapshot_as_input(const mesh_snapshot& mesh) {
  input_mesh input;
  input.vertices = mesh.points;
  for (const mesh_element& edge : mesh.edges) input.edges.push_back({edge.corners, edge.tag});
  for (const mesh_element& e : mesh.elements)
    (e.corners.size() == 3 ? input.triangles : input.quadrangles).push_back({e.corners, e.tag});
  return input;
}

// The mesh that the default road makes of a built-in model, coarse.
void add_model_mesh(model_draft& m, args a) {
  const auto models = example::builtin_models();
  const example::builtin_model& model = models[index_in(models.size(), a[0])];
  example::cad_builder builder(m.context);
  model.build(builder);
  vornix_kelvra_session* session = vornix_kelvra_session_new(m.context);
  vornix_kelvra_set_param(session, "physical_size_mode", "global");
  vornix_kelvra_set_param(session, "max_number_of_threads", "1");
  vornix_kelvra_set_param(session, "global_physical_size", kModelSizes[index_in(std::size(kModelSizes), a[1])]);
  vornix_kelvra_set_cad(session, builder.cad());
  vornix_mesh* lent = nullptr;
  // A status above VORNIX_OK still lets the mesh be fetched. If either condition fails, the
  // draft's mesh stays as it was.
  if (vornix_kelvra_compute_mesh(session) >= VORNIX_OK && vornix_kelvra_get_mesh(session, &lent) == VORNIX_OK) {
    m.mesh.append(snapshot_as_input(read_mesh(lent)), true);
    // The mesh is only lent: its content has been copied by now, and it goes back before the
    // session is deleted.
    vornix_kelvra_regain_mesh(session, lent);
  }
  vornix_kelvra_session_delete(session);
}

// The letters give the kinds of the arguments in the order in which the handler reads them.
// append() is passed true for the cube, the sphere and the model meshes, but not for the grid, the
// fan and the open cylinder.
constexpr script_command kMeshShapes[] = {
    {"mesh_cube", "", [](model_draft& m, args) { m.mesh.append(cube_of_triangles(), true); }, true},
    {"mesh_grid", "n", [](model_draft& m, args a) { m.mesh.append(square_grid(clamped(a[0], 1, 30))); }},
    {"mesh_fan", "n", [](model_draft& m, args a) { m.mesh.append(polygon_fan(clamped(a[0], 3, 64))); }},
    {"mesh_cylinder", "nn",
     [](model_draft& m, args a) { m.mesh.append(open_cylinder(clamped(a[0], 3, 40), clamped(a[1], 1, 20))); }},
    {"mesh_sphere", "n", [](model_draft& m, args a) { m.mesh.append(icosphere(clamped(a[0], 0, 3)), true); }, true},
    {"model_mesh", "ii", add_model_mesh, true},
};

// ---- Entities by hand ----

void add_vertex(model_draft& m, args a) { m.mesh.shape.add({a[0], a[1], a[2]}); }

template <int Corners, std::vector<element> input_mesh::*List>
void add_element(model_draft& m, args a) {
  // Without vertices there is no number to give. Corners are chosen one by one, so the same vertex
  // can come up twice and make a degenerate element.
  if (m.mesh.vertex_count() == 0) return;
  element& made = (m.mesh.shape.*List).emplace_back();
  for (int k = 0; k < Corners; ++k) made.vertices.push_back(m.mesh.vertex(a[k]));
}

// ---- Damage ----

template <void (*Edit)(model_draft&, element&, args)>
void on_element(model_draft& m, args a) {
  // The first argument picks the element and Edit sees the rest: for mesh_corner_number 4 1 99999
  // it gets a[0] = 1 and a[1] = 99999. With no element to pick, nothing happens.
  if (element* chosen = m.mesh.element(a[0])) Edit(m, *chosen, a + 1);
}

void repeat_element(model_draft& m, element& e, args) {
  // The number of corners tells which list an element is in, so no edit may change that number.
  std::vector<element>& list = e.vertices.size() == 3 ? m.mesh.shape.triangles : m.mesh.shape.quadrangles;
  list.push_back(element(e));
}

void drop_element(model_draft& m, element& e, args) {
  std::vector<element>& list = e.vertices.size() == 3 ? m.mesh.shape.triangles : m.mesh.shape.quadrangles;
  // The index comes from the address of e, which must therefore be the element in the list and not
  // a copy. After the erasure the reference must not be used.
  list.erase(list.begin() + (&e - list.data()));
}

// Corners 1 2 3 become 3 2 1, which turns the normal round.
void flip_element(model_draft&, element& e, args) { std::ranges::reverse(e.vertices); }
// Corners 1 2 3 become 1 1 3: no area, but still three corners, so the element remains in the
// right list.
void collapse_element(model_draft&, element& e, args) { e.vertices[1] = e.vertices[0]; }
// Any number: out of range, 0 or negative among them.
void set_corner(model_draft&, element& e, args a) { e.vertices[index_in(e.vertices.size(), a[0])] = whole(a[1]); }

// A third element on a side of this one, whose far corner stands off the side's middle.
void add_fin(model_draft& m, element& e, args a) {
  // The numbers are copied because adding a triangle can move e. Earlier damage may have left them
  // out of range, hence the check before they are used as indices.
  const int first = e.vertices[0], second = e.vertices[1];
  if (first < 1 || second < 1 || first > m.mesh.vertex_count() || second > m.mesh.vertex_count()) return;
  const vec3 middle = midpoint(m.mesh.shape.vertices[first - 1], m.mesh.shape.vertices[second - 1]);
  // With a[0] = 0 the new corner stands (0, 0.5, 0.25) away from the middle.
  const int far = m.mesh.shape.add(middle + vec3{a[0], 0.5, a[0] + 0.25});
  // Runs along the side from second to first, against the direction of e, as a consistently
  // oriented neighbour would.
  m.mesh.shape.triangles.push_back({{second, first, far}});
}

// A copy of the vertex takes its place in every element but the first that uses it, so that the mesh is cut there.
void cut_at_vertex(model_draft& m, args a) {
  const int v = m.mesh.vertex(a[0]);
  if (v == 0) return;
  const int copy = m.mesh.shape.add(m.mesh.shape.vertices[v - 1]);
  // Shared by both lists: if triangles 2 and 3 and quadrangle 1 use the vertex, triangle 2 keeps
  // it and the other two get the copy. Edges are not visited and keep the old number. If a single
  // element uses the vertex, the copy stays loose.
  bool first = true;
  for (auto* list : {&m.mesh.shape.triangles, &m.mesh.shape.quadrangles}) {
    for (element& e : *list) {
      if (std::ranges::find(e.vertices, v) == e.vertices.end()) continue;
      if (!first) std::ranges::replace(e.vertices, v, copy);
      first = false;
    }
  }
}

void repeat_vertex(model_draft& m, args a) {
  // No element refers to the copy, which is a loose vertex at the same place.
  if (const int v = m.mesh.vertex(a[0])) m.mesh.shape.add(m.mesh.shape.vertices[v - 1]);
}

void drop_last_vertex(model_draft& m, args) {
  // Elements that used the vertex keep its number, now past the end, so code that looks up corners
  // has to check their range first.
  if (!m.mesh.shape.vertices.empty()) m.mesh.shape.vertices.pop_back();
}

void move_vertex(model_draft& m, args a) {
  if (const int v = m.mesh.vertex(a[0])) m.mesh.shape.vertices[v - 1] += vec3{a[1], a[2], a[3]};
}

void spoil_vertex(model_draft& m, args a) {
  if (const int v = m.mesh.vertex(a[0])) m.mesh.shape.vertices[v - 1][static_cast<int>(index_in(3, a[1]))] = a[2];
}

// ---- Marks ----

vec3 element_normal(const mesh_draft& mesh, const element& e) {
  // The cross products of successive corners add up to twice the area vector, wherever the origin
  // lies: (0,0,0), (1,0,0), (0,1,0) give (0,0,1). The result is not normalised.
  vec3 sum;
  for (size_t k = 0; k < e.vertices.size(); ++k) {
    const int a = e.vertices[k], b = e.vertices[(k + 1) % e.vertices.size()];
    // A corner out of range gives the zero vector, as an element without area does.
    if (a < 1 || b < 1 || a > mesh.vertex_count() || b > mesh.vertex_count()) return {};
    sum += cross(mesh.shape.vertices[a - 1], mesh.shape.vertices[b - 1]);
  }
  return sum;
}

// 1 and 2 for the elements that face -x and +x most, 3 and 4 for y, 5 and 6 for z, plus the offset; as the sides of
// the unit cube x = 0, x = 1, y = 0 ... would be tagged.
void tag_by_normal(model_draft& m, args a) {
  for (auto* list : {&m.mesh.shape.triangles, &m.mesh.shape.quadrangles}) {
    for (element& e : *list) {
      const vec3 n = element_normal(m.mesh, e);
      int axis = 0;
      // Only a strictly larger component wins, so a tie goes to the earlier axis and a zero normal
      // is tagged like -x.
      for (int i = 1; i < 3; ++i) axis = std::abs(n[i]) > std::abs(n[axis]) ? i : axis;
      // With an offset of 10, an element that faces +y gets 10 + 2 * 1 + 1 + 1 = 14.
      e.tag = whole(a[0]) + 2 * axis + (n[axis] > 0) + 1;
    }
  }
}

// Edges along the free sides and along those where the surface turns by more than 40 degrees.
void add_sharp_edges(model_draft& m, args a) {
  // The cosine of 40 degrees; a smaller dot product means a sharper turn.
  constexpr double kSharpCosine = 0.766;
  // Keyed by the sorted pair of corners, so that neighbours meet under one key although they run
  // along their side in opposite directions.
  std::map<std::pair<int, int>, std::vector<vec3>> sides;
  for (const auto* list : {&m.mesh.shape.triangles, &m.mesh.shape.quadrangles}) {
    for (const element& e : *list) {
      const vec3 n = element_normal(m.mesh, e);
      for (size_t k = 0; k < e.vertices.size(); ++k)
        sides[std::minmax(e.vertices[k], e.vertices[(k + 1) % e.vertices.size()])].push_back(n);
    }
  }
  for (const auto& [corners, normals] : sides) {
    // One normal means a free side, and three or more a side where the surface branches; both
    // count as sharp. Normals follow the order of corners, so a flipped element beside a flat
    // neighbour gives -1 and is sharp too.
    const bool sharp = normals.size() != 2 || dot(normalized(normals[0]), normalized(normals[1])) < kSharpCosine;
    if (!sharp) continue;
    m.mesh.shape.edges.push_back({{corners.first, corners.second}});
    // Ridges hold edge numbers that start at 1, so the size after the push is the number of the
    // new edge.
    if (a[0] != 0) m.mesh.ridges.push_back(static_cast<int>(m.mesh.shape.edges.size()));
  }
}

template <std::vector<int> mesh_draft::*Marks>
void mark_vertex(model_draft& m, args a) {
  // Marks selects the list that takes the vertex number; marking a vertex twice enters it twice.
  if (const int v = m.mesh.vertex(a[0])) (m.mesh.*Marks).push_back(v);
}

void mark_edge_ridge(model_draft& m, args a) {
  if (!m.mesh.shape.edges.empty())
    m.mesh.ridges.push_back(1 + static_cast<int>(index_in(m.mesh.shape.edges.size(), a[0])));
}

void require_edge(model_draft& m, args a) {
  // The flag sits on the edge itself, so the index from 0 is used as it is, while mark_edge_ridge
  // stores a number and adds 1.
  if (!m.mesh.shape.edges.empty()) m.mesh.shape.edges[index_in(m.mesh.shape.edges.size(), a[0])].required = true;
}

void tag_vertex(model_draft& m, args a) {
  if (const int v = m.mesh.vertex(a[0])) m.mesh.vertex_tags.emplace_back(v, whole(a[1]));
}

// Second-order nodes on every side, off its middle by `a[0]` along each axis, and at the centre of quadrangles.
void make_quadratic(model_draft& m, args a) {
  mesh_draft& mesh = m.mesh;
  const vec3 offset = vec3::filled(a[0]);
  const auto node = [&](std::vector<int> corners) {
    vec3 sum;
    for (const int v : corners) {
      // Node number 0 means that no node was made, because a corner is out of range.
      if (v < 1 || v > mesh.vertex_count()) return 0;
      sum += mesh.shape.vertices[v - 1];
    }
    return mesh.shape.add(sum / static_cast<double>(corners.size()) + offset);
  };
  const auto add_nodes = [&](mesh_draft::list list, const std::vector<element>& elements) {
    for (size_t i = 0; i < elements.size(); ++i) {
      const std::vector<int>& c = elements[i].vertices;
      std::vector<int32_t> nodes;
      // An edge has two corners but one side, which would otherwise be visited from both ends. A
      // triangle gets 3 entries and a quadrangle 5, its centre last.
      const size_t sides = c.size() == 2 ? 1 : c.size();
      for (size_t k = 0; k < sides; ++k) nodes.push_back(node({c[k], c[(k + 1) % c.size()]}));
      if (c.size() == 4) nodes.push_back(node(c));
      // A second mesh_quadratic replaces the entries of the first, but the vertices made for those
      // remain in the mesh.
      mesh.extra_nodes[{list, static_cast<int>(i) + 1}] = nodes;
    }
  };
  add_nodes(mesh_draft::edges, mesh.shape.edges);
  add_nodes(mesh_draft::triangles, mesh.shape.triangles);
  add_nodes(mesh_draft::quadrangles, mesh.shape.quadrangles);
}

// Handlers index their arguments unchecked, so a row needs a letter for each value read:
// set_corner reads two after the one that picks the element, hence iin.
constexpr script_command kMeshEdits[] = {
    {"mesh_vertex", "ccc", add_vertex},
    {"mesh_edge", "ii", add_element<2, &input_mesh::edges>},
    {"mesh_triangle", "iii", add_element<3, &input_mesh::triangles>},
    {"mesh_quadrangle", "iiii", add_element<4, &input_mesh::quadrangles>},

    {"mesh_repeat", "i", on_element<repeat_element>},
    {"mesh_drop", "i", on_element<drop_element>},
    {"mesh_flip", "i", on_element<flip_element>, true},
    {"mesh_collapse", "i", on_element<collapse_element>},
    {"mesh_corner_number", "iin", on_element<set_corner>},
    {"mesh_fin", "ig", on_element<add_fin>},
    {"mesh_cut", "i", cut_at_vertex},
    {"mesh_repeat_vertex", "i", repeat_vertex},
    {"mesh_drop_vertex", "", drop_last_vertex},
    {"mesh_move", "iggg", move_vertex},
    {"mesh_spoil", "iix", spoil_vertex},

    {"mesh_tag", "in", on_element<[](model_draft&, element& e, args a) { e.tag = whole(a[0]); }>, true},
    {"mesh_require", "i", on_element<[](model_draft&, element& e, args) { e.required = true; }>, true},
    {"tag_by_normal", "n", tag_by_normal, true},
    {"mesh_vertex_tag", "in", tag_vertex, true},
    {"mesh_require_vertex", "i", mark_vertex<&mesh_draft::required_vertices>, true},
    {"mesh_corner", "i", mark_vertex<&mesh_draft::corners>, true},
    {"mesh_sharp_edges", "y", add_sharp_edges, true},
    {"mesh_ridge", "i", mark_edge_ridge, true},
    {"mesh_require_edge", "i", require_edge, true},
    {"mesh_quadratic", "g", make_quadratic, true},
    {"mesh_periodic", "nnyk", [](model_draft& m, args a) { m.mesh.periodicities.push_back(periodicity_at(a)); }, true},
};

}  // namespace

// The tables are constants of static lifetime, so the spans, and pointers to their rows, stay
// valid for the whole run.
std::span<const script_command> mesh_shape_commands() { return kMeshShapes; }
std::span<const script_command> mesh_edit_commands() { return kMeshEdits; }
