// Components: the sets of faces connected across edges that are neither ridges nor particular ridges. Flat patches
// grow inside them; a new particular ridge renumbers the components around it.
#include <algorithm>

#include "dravel/mesh2cad/classes.h"
#include "dravel/session.h"
#include "util/mesh_builder.h"

namespace {

using component_flag = dravel_mesh2cad_component_flag;
using edge_flag = dravel_mesh2cad_edge_flag;

constexpr int kRidgeTag = 1;
constexpr int kParticularRidgeTag = 10;

bool crosses_freely(const dravel_mesh2cad_face& g, int k) {
  return g.ridge[k - 1] == 0 && g.particular_ridge[k - 1] == 0;
}

bool is_mutual(const dravel_mesh2cad_mesh& mesh, int g, int k) {
  const dravel_mesh2cad_face& face = mesh.face(g);
  const int h = face.neighbour(k), back = face.neighbour_edges[k - 1];
  return h != 0 && back >= 1 && back <= 3 && mesh.face(h).neighbour(back) == g;
}

// Floods component c from the face, across the edges that `joins` accepts.
template <class Joins>
void flood(dravel_mesh2cad_mesh& mesh, int seed, int c, vx_int_array& list, Joins joins) {
  list.assign(1, seed);
  mesh.face(seed).component = c;
  for (size_t i = 0; i < list.size(); ++i) {
    const int g = list[i];
    for (int k = 1; k <= 3; ++k) {
      const int h = mesh.face(g).neighbour(k);
      if (h == 0 || !crosses_freely(mesh.face(g), k) || !joins(g, k, h)) continue;
      mesh.face(h).component = c;
      list.push_back(h);
    }
  }
}

bool is_settled(const dravel_mesh2cad_mesh& mesh, int component) {
  return component >= 1 && component <= vx_count(mesh.components) &&
         mesh.components[component - 1].flags.any(component_flag::settled);
}

void unsettle(dravel_mesh2cad_mesh& mesh, int component) {
  if (component >= 1 && component <= vx_count(mesh.components)) {
    mesh.components[component - 1].flags.clear(component_flag::settled);
  }
}

// A side that the face still crosses although a particular ridge runs along it. Only an edge between two ridge
// vertices can be one, and a ridge is a wall already: the many sides of holes, whose ends are all ridge vertices, need
// no search.
bool is_unwalled_ridge(const dravel_mesh2cad_mesh& mesh, const dravel_mesh2cad_face& face, int k) {
  const auto on_ridge = [&](int v) { return mesh.vertex(v).flags.any(dravel_mesh2cad_vertex_flag::ridge); };
  const vx_pair ends = face.edge(k);
  if (!crosses_freely(face, k) || !on_ridge(ends.a) || !on_ridge(ends.b)) return false;
  const int edge = dravel_mesh2cad_mesh_find_edge(mesh, ends);
  return edge != 0 && mesh.edge(edge).flags.any(edge_flag::particular_ridge);
}

// The new particular ridges become walls of the faces around them.
void wall_new_ridges(dravel_mesh2cad_mesh& mesh, const vx_int_array& faces) {
  for (const int f : faces) {
    dravel_mesh2cad_face& face = mesh.face(f);
    for (int k = 1; k <= 3; ++k) {
      if (is_unwalled_ridge(mesh, face, k)) face.particular_ridge[k - 1] = 1;
    }
  }
}

// The faces of a component, reached through the neighbour links that its flood followed.
void collect_component(const dravel_mesh2cad_mesh& mesh, int seed, vx_vector<uint8_t>& seen, vx_int_array& faces) {
  const int c = mesh.face(seed).component;
  if (seen[seed] != 0) return;
  seen[seed] = 1;
  const size_t first = faces.size();
  faces.push_back(seed);
  for (size_t i = first; i < faces.size(); ++i) {
    for (int k = 1; k <= 3; ++k) {
      const int h = mesh.face(faces[i]).neighbour(k);
      if (h != 0 && seen[h] == 0 && mesh.face(h).component == c) seen[h] = 1, faces.push_back(h);
    }
  }
}

// Unsettles the face's component and those next to it, and lists their faces in mesh order.
void collect_unsettled(dravel_mesh2cad_mesh& mesh, int face, vx_int_array& faces) {
  vx_vector<uint8_t> seen(mesh.face_count() + 1, 0);
  collect_component(mesh, face, seen, faces);
  const size_t own = faces.size();
  unsettle(mesh, mesh.face(face).component);
  for (size_t i = 0; i < own; ++i) {
    for (int k = 1; k <= 3; ++k) {
      const int h = mesh.face(faces[i]).neighbour(k);
      if (h == 0 || seen[h] != 0) continue;
      unsettle(mesh, mesh.face(h).component);
      collect_component(mesh, h, seen, faces);
    }
  }
  // A large share of the mesh reads back faster from the marks than by sorting.
  constexpr int kScanShare = 8;
  if (kScanShare * vx_count(faces) < mesh.face_count()) {
    std::sort(faces.begin(), faces.end());
    return;
  }
  faces.clear();
  for (int f = 1; f <= mesh.face_count(); ++f) {
    if (seen[f] != 0) faces.push_back(f);
  }
}

// Renumbers the components around the face by flooding them all again.
void flood_around(dravel_mesh2cad_mesh& mesh, int face) {
  vx_int_array faces;
  // New numbers go in face order, as a scan of the whole mesh would give them.
  collect_unsettled(mesh, face, faces);
  wall_new_ridges(mesh, faces);
  vx_int_array list;
  for (const int f : faces) {
    if (is_settled(mesh, mesh.face(f).component)) continue;
    mesh.components.emplace_back();
    const int c = vx_count(mesh.components);
    flood(mesh, f, c, list, [&](int, int, int h) {
      const int other = mesh.face(h).component;
      return other != c && !is_settled(mesh, other);
    });
    mesh.components[c - 1].flags.set(component_flag::settled);
  }
}

// ---- Renumbering from the cut ----
//
// Where every side joins two faces that name each other and agree on whether it is a wall, a flood crosses a side
// both ways or neither, and each side that it may cross lies within one component: flooding the components around a
// cut again only parts those that the new walls cut through, and gives every other one its faces back. The index finds
// those parts from the new walls, gives each part but one a new number in face order, and leaves every other face as
// it is. What the patch growth reads of the components is the same: which faces share one, and that each component
// around the cut meets the patch anew (no contacts counted).

using component_index = dravel_mesh2cad_component_index;
using face_side = dravel_mesh2cad_face_side;

bool sides_agree(const dravel_mesh2cad_mesh& mesh) {
  for (int f = 1; f <= mesh.face_count(); ++f) {
    const dravel_mesh2cad_face& face = mesh.face(f);
    for (int k = 1; k <= 3; ++k) {
      const int h = face.neighbour(k);
      if (h == 0) continue;
      if (!is_mutual(mesh, f, k)) return false;
      if (crosses_freely(face, k) != crosses_freely(mesh.face(h), face.neighbour_edges[k - 1])) return false;
    }
  }
  return true;
}

void list_on_border(component_index& index, int face, int component) {
  if (index.listed[face] == component) return;
  index.listed[face] = component;
  index.borders[component - 1].push_back(face);
}

vx_unique<component_index> new_index(const dravel_mesh2cad_mesh& mesh) {
  auto index = vx_unique<component_index>(vx_new<component_index>());
  const int count = vx_count(mesh.components);
  index->borders.resize(count);
  index->met.assign(count + 1, 0);
  index->listed.assign(mesh.face_count() + 1, 0);
  index->search.assign(mesh.face_count() + 1, 0);
  for (int f = 1; f <= mesh.face_count(); ++f) {
    const dravel_mesh2cad_face& face = mesh.face(f);
    for (int k = 1; k <= 3; ++k) {
      const int h = face.neighbour(k);
      if (h != 0 && mesh.face(h).component != face.component) list_on_border(*index, f, face.component);
      if (is_unwalled_ridge(mesh, face, k)) index->unwalled.push_back({f, k});
    }
  }
  index->vertex_faces = dravel_mesh2cad_mesh_vertex_faces(mesh);
  return index;
}

// The cut's component and those next to it, marked as met by this cut: the components that a flood renumbers.
void components_around(const dravel_mesh2cad_mesh& mesh, component_index& index, int cut_component,
                       vx_int_array& around) {
  const int cut = index.cuts;
  around.assign(1, cut_component);
  index.met[cut_component] = cut;
  vx_int_array& border = index.borders[cut_component - 1];
  std::erase_if(border, [&](int f) { return mesh.face(f).component != cut_component; });
  for (const int f : border) {
    for (int k = 1; k <= 3; ++k) {
      const int h = mesh.face(f).neighbour(k);
      if (h == 0) continue;
      const int c = mesh.face(h).component;
      if (index.met[c] != cut) index.met[c] = cut, around.push_back(c);
    }
  }
}

// The sides of the particular ridges marked since the last renumbering join those that wait for a wall.
void note_marked_sides(const dravel_mesh2cad_mesh& mesh, component_index& index) {
  for (const vx_pair ends : index.marked) {
    const vx_unordered_pair side{ends.a, ends.b};
    for (const int f : index.vertex_faces.of(ends.a)) {
      for (int k = 1; k <= 3; ++k) {
        const vx_pair edge = mesh.face(f).edge(k);
        if (vx_unordered_pair{edge.a, edge.b} == side) index.unwalled.push_back({f, k});
      }
    }
  }
  index.marked.clear();
}

// Walls the waiting sides of the components that the cut met, as their flood would; the others wait for theirs.
void wall_met_sides(dravel_mesh2cad_mesh& mesh, component_index& index, vx_vector<face_side>& walls) {
  size_t waiting = 0;
  for (const face_side side : index.unwalled) {
    dravel_mesh2cad_face& face = mesh.face(side.face);
    if (index.met[face.component] != index.cuts) {
      index.unwalled[waiting++] = side;
    } else if (is_unwalled_ridge(mesh, face, side.k)) {
      face.particular_ridge[side.k - 1] = 1;
      walls.push_back(side);
    }
  }
  index.unwalled.resize(waiting);
}

// Searches of one component from the faces on either side of its new walls, a face of each in turn. Searches that
// meet join; a set of joined searches that runs out of faces holds a whole part. Once a single set is still going, it
// is in the rest of the component, and the search stops there: it costs about the parts cut off, not the component.
struct parting {
  dravel_mesh2cad_mesh& mesh;
  component_index& index;
  int component;
  vx_vector<vx_int_array> reached{1};  // per search from 1, its faces in the order reached
  vx_int_array expanded{0};            // per search, how many of them it has searched from
  vx_int_array joined{0};              // per search, the one it joined, itself for the first of a set
  vx_int_array going{0};               // per first search of a set, its searches with faces left
  int sets_going = 0;

  int first_of(int s) {
    while (joined[s] != s) s = joined[s] = joined[joined[s]];
    return s;
  }

  void start(int face) {
    if (index.search[face] != 0) return;
    const int s = vx_count(reached);
    index.search[face] = s;
    reached.push_back({face});
    expanded.push_back(0);
    joined.push_back(s);
    going.push_back(1);
    ++sets_going;
  }

  void join(int s, int t) {
    s = first_of(s), t = first_of(t);
    if (s == t) return;
    if (going[s] > 0 && going[t] > 0) --sets_going;
    joined[t] = s;
    going[s] += going[t];
  }

  void search_from_next(int s) {
    const int f = reached[s][expanded[s]++];
    for (int k = 1; k <= 3; ++k) {
      const int h = mesh.face(f).neighbour(k);
      if (h == 0 || !crosses_freely(mesh.face(f), k) || mesh.face(h).component != component) continue;
      if (index.search[h] == 0) {
        index.search[h] = s;
        reached[s].push_back(h);
      } else {
        join(s, index.search[h]);
      }
    }
    if (expanded[s] < vx_count(reached[s])) return;
    const int first = first_of(s);
    if (--going[first] == 0) --sets_going;
  }

  void run() {
    vx_int_array live;
    for (int s = 1; s < vx_count(reached); ++s) live.push_back(s);
    while (sets_going > 1) {
      for (const int s : live) search_from_next(s);
      std::erase_if(live, [&](int s) { return expanded[s] == vx_count(reached[s]); });
    }
  }

  // The faces of each set that ran out, but the one with the lowest face when no set is still going.
  void take_parts(vx_vector<vx_int_array>& parts) {
    vx_vector<vx_int_array> sets(reached.size());
    for (int s = 1; s < vx_count(reached); ++s) {
      vx_int_array& set = sets[first_of(s)];
      set.insert(set.end(), reached[s].begin(), reached[s].end());
      for (const int f : reached[s]) index.search[f] = 0;
    }
    const size_t first_part = parts.size();
    for (int s = 1; s < vx_count(reached); ++s) {
      if (first_of(s) != s || going[s] > 0) continue;
      std::sort(sets[s].begin(), sets[s].end());
      parts.push_back(std::move(sets[s]));
    }
    if (sets_going > 0 || parts.size() == first_part) return;
    const auto lowest = std::min_element(parts.begin() + first_part, parts.end(),
                                         [](const vx_int_array& a, const vx_int_array& b) { return a[0] < b[0]; });
    parts.erase(lowest);
  }
};

// The parts that the new walls cut off the components they cross, each as its faces in order.
void find_parts(dravel_mesh2cad_mesh& mesh, component_index& index, vx_vector<face_side>& walls,
                vx_vector<vx_int_array>& parts) {
  const auto component_of = [&](const face_side& side) { return mesh.face(side.face).component; };
  std::sort(walls.begin(), walls.end(),
            [&](const face_side& a, const face_side& b) { return component_of(a) < component_of(b); });
  for (size_t i = 0; i < walls.size();) {
    parting part{mesh, index, component_of(walls[i])};
    for (; i < walls.size() && component_of(walls[i]) == part.component; ++i) {
      const int h = mesh.face(walls[i].face).neighbour(walls[i].k);
      if (h == 0 || mesh.face(h).component != part.component) continue;
      part.start(walls[i].face);
      part.start(h);
    }
    part.run();
    part.take_parts(parts);
  }
}

// A new component of the faces, which it takes from their old one.
void number_part(dravel_mesh2cad_mesh& mesh, component_index& index, const vx_int_array& faces) {
  mesh.components.emplace_back();
  mesh.components.back().flags.set(component_flag::settled);
  const int c = vx_count(mesh.components);
  index.borders.emplace_back();
  index.met.push_back(0);
  for (const int f : faces) mesh.face(f).component = c;
  index.renumbered.insert(index.renumbered.end(), faces.begin(), faces.end());
  for (const int f : faces) {
    for (int k = 1; k <= 3; ++k) {
      const int h = mesh.face(f).neighbour(k);
      if (h == 0 || mesh.face(h).component == c) continue;
      list_on_border(index, f, c);
      list_on_border(index, h, mesh.face(h).component);
    }
  }
}

void renumber_from_cut(dravel_mesh2cad_mesh& mesh, int face) {
  component_index& index = *mesh.component_index;
  ++index.cuts;
  index.renumbered.clear();
  vx_int_array around;
  components_around(mesh, index, mesh.face(face).component, around);
  note_marked_sides(mesh, index);
  vx_vector<face_side> walls;
  wall_met_sides(mesh, index, walls);
  vx_vector<vx_int_array> parts;
  find_parts(mesh, index, walls, parts);
  std::sort(parts.begin(), parts.end(), [](const vx_int_array& a, const vx_int_array& b) { return a[0] < b[0]; });
  for (const vx_int_array& part : parts) number_part(mesh, index, part);
  for (const int c : around) mesh.components[c - 1].contacts = 0;
}

int edge_tag(const dravel_mesh2cad_edge& edge) {
  if (edge.flags.any(edge_flag::ridge)) return kRidgeTag;
  return edge.flags.any(edge_flag::particular_ridge) ? kParticularRidgeTag : 0;
}

void add_vertices_and_ridges(const dravel_mesh2cad_mesh& mesh, vx_mesh_builder& dump) {
  for (const dravel_mesh2cad_vertex& vertex : mesh.vertices) dump.add_vertex(vertex.xyz);
  for (const dravel_mesh2cad_edge& edge : mesh.edges) {
    if (const int tag = edge_tag(edge)) dump.add_edge(edge.vertices.a, edge.vertices.b, tag);
  }
}

vornix_context* context_of(const dravel_mesh2cad_mesh& mesh) {
  vornix_context* context = nullptr;
  if (mesh.input) vornix_mesh_get_context(mesh.input, &context);
  return context;
}

}  // namespace

vx_status dravel_mesh2cad_mesh_build_components(dravel_mesh2cad_mesh& mesh) {
  if (!mesh.has(dravel_mesh2cad_mesh_flag::neighbours_built)) return VX_ERROR;
  mesh.component_index = nullptr;
  return vx_guard([&] {
    for (dravel_mesh2cad_face& face : mesh.faces) face.component = 0;
    vx_int_array list;
    list.reserve(std::max(mesh.face_count() / 1000, 11));
    int count = 0;
    for (int f = 1; f <= mesh.face_count(); ++f) {
      if (mesh.face(f).component != 0) continue;
      // A non-manifold edge, whose neighbours do not name each other back, separates components.
      flood(mesh, f, ++count, list,
            [&](int g, int k, int h) { return mesh.face(h).component == 0 && is_mutual(mesh, g, k); });
    }
    mesh.components.assign(count, {});
    for (dravel_mesh2cad_component& component : mesh.components) component.flags.set(component_flag::settled);
    if (sides_agree(mesh)) mesh.component_index = new_index(mesh);
  });
}

vx_status dravel_mesh2cad_mesh_split_component(dravel_mesh2cad_mesh& mesh, int face) {
  if (face < 1 || face > mesh.face_count()) return VX_ERROR;
  return vx_guard([&] {
    if (mesh.component_index) {
      renumber_from_cut(mesh, face);
    } else {
      flood_around(mesh, face);
    }
  });
}

vx_status dravel_mesh2cad_mesh_dump_partition(const dravel_mesh2cad_mesh& mesh) {
  vornix_context* context = context_of(mesh);
  if (!mesh.has(dravel_mesh2cad_mesh_flag::neighbours_built) || !mesh.session || !context) return VX_ERROR;
  return vx_guard([&] {
    vx_mesh_builder dump;
    add_vertices_and_ridges(mesh, dump);
    for (const dravel_mesh2cad_face& face : mesh.faces) {
      dump.add_triangle(face.vertices[0], face.vertices[1], face.vertices[2], face.stamp);
    }
    dump.write(context, dravel_debug_path(*mesh.session, "t/partition.mesh"));
  });
}

vx_status dravel_mesh2cad_mesh_dump_class(const dravel_mesh2cad_mesh& mesh, uint32_t class_type, const char* path) {
  vornix_context* context = context_of(mesh);
  if (!context || !path) return VX_ERROR;
  return vx_guard([&] {
    vx_mesh_builder dump;
    add_vertices_and_ridges(mesh, dump);
    int written = 0;
    for (const dravel_mesh2cad_face& face : mesh.faces) {
      const dravel_mesh2cad_class* cls = face.owner_class;
      if (!cls || static_cast<uint32_t>(cls->type) != class_type || !face.owns_class()) continue;
      ++written;
      for (const int f : cls->faces) {
        const auto& v = mesh.face(f).vertices;
        dump.add_triangle(v[0], v[1], v[2], written);
      }
    }
    dump.write(context, path);
  });
}
