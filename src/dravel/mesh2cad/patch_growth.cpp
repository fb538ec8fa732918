// One sub-mesh job: the sub-mesh is imported with its ridges, and its faces are grouped into flat classes by growing
// patches that stay flattenable and within the distortion bound of the deformation level. Where a patch cannot take
// a face, the mesh is cut there by a particular ridge and the patch starts again.
#include <cstdio>

#include "dravel/mesh2cad/flattening.h"
#include "dravel/mesh2cad/patches.h"
#include "dravel/triangulation/d2d.h"
#include "util/format.h"
#include "util/geometry.h"

namespace {

using face_flag = dravel_mesh2cad_face_flag;
using import_option = dravel_mesh2cad_import_option;

// The distortion that a flat triangle may have, by deformation level ("low", "medium", "high").
constexpr double kDistortionBounds[] = {50.0, 2.5, 0.2};
constexpr double kSeedCoplanarity = 0.75;
constexpr double kClassRidgeFactor = 0.8;
constexpr int kPatchClassSize = 200;
constexpr int kSeedSetSize = 200;
constexpr int kMinPatchFaces = 2;
// Laying a face flat costs microseconds: polling every so many faces keeps a job responsive to a stop.
constexpr int kFacesPerPoll = 1 << 10;

double distortion_bound(uint32_t level) {
  return kDistortionBounds[std::min<size_t>(level, std::size(kDistortionBounds) - 1)];
}

int list_capacity(const dravel_mesh2cad_mesh& mesh) { return std::max(11, mesh.face_count() / 1000); }

// ---- Import ----

vx_flags<import_option> job_options(const dravel_session& session) {
  vx_flags<import_option> options;
  options.assign(import_option::clear_tags, session.has(dravel_entity_option::clear_tags));
  options.assign(import_option::respect_tags, session.has(dravel_entity_option::respect_tags));
  options.assign(import_option::clear_required, session.has(dravel_entity_option::clear_required));
  options.assign(import_option::respect_required, session.has(dravel_entity_option::respect_required));
  return options;
}

vx_status read_sub_mesh(dravel_mesh2cad_mesh& mesh) {
  VX_TRY(dravel_mesh2cad_mesh_import_vertices(mesh));
  VX_TRY(dravel_mesh2cad_mesh_import_edges(mesh));
  VX_TRY(dravel_mesh2cad_mesh_import_faces(mesh));
  VX_TRY(dravel_mesh2cad_mesh_import_subdomains(mesh));
  return dravel_mesh2cad_mesh_build_neighbours(mesh);
}

vx_status find_ridges(dravel_mesh2cad_mesh& mesh, const dravel_session& session) {
  dravel_mesh2cad_mesh_compute_box(mesh);
  const dravel_mesh2cad_ridge_parameters parameters{0, kClassRidgeFactor * session.ridge_angle, false};
  VX_TRY(dravel_mesh2cad_mesh_detect_class_ridges(mesh, parameters));
  // The extension walks the vertex graph.
  VX_TRY(dravel_mesh2cad_mesh_build_vertex_graph(mesh));
  VX_TRY(dravel_mesh2cad_mesh_detect_particular_ridges(mesh));
  dravel_mesh2cad_mesh_set_face_edge_flags(mesh);
  if (session.has(dravel_run_flag::debug))
    dravel_mesh2cad_mesh_dump_class(mesh, static_cast<uint32_t>(dravel_mesh2cad_class_type::flat),
                                    dravel_debug_path(session, "ridge_dump.mesh").c_str());
  return VX_OK;
}

// ---- Seeds ----

bool names_back(const dravel_mesh2cad_mesh& mesh, int h, int k) {
  const int g = mesh.face(h).neighbour(k), back = mesh.face(h).neighbour_edges[k - 1];
  return g != 0 && back >= 1 && back <= 3 && mesh.face(g).neighbour(back) == h;
}

// -1 when g runs along the shared edge the way h does: their normals then face opposite ways.
double traversal_sign(const dravel_mesh2cad_mesh& mesh, int h, int k) {
  const dravel_mesh2cad_face& face_h = mesh.face(h);
  const dravel_mesh2cad_face& face_g = mesh.face(face_h.neighbour(k));
  const int back = face_h.neighbour_edges[k - 1];
  return face_g.vertices[back % 3] == face_h.vertices[k % 3] ? -1 : 1;
}

vec3 unit_normal(const dravel_mesh2cad_mesh& mesh, int f) {
  const auto [a, b, c] = mesh.face(f).vertices;
  return kelvra_geom_triangle_normal(mesh.at(a), mesh.at(b), mesh.at(c));
}

double face_area(const dravel_mesh2cad_mesh& mesh, int f) {
  const auto [a, b, c] = mesh.face(f).vertices;
  return std::abs(vx_triangle_area_3d(mesh.at(a), mesh.at(b), mesh.at(c)));
}

// The face whose near-coplanar region, not crossing a ridge, has the largest area; 0 when every face has a class.
int dravel_mesh2cad_best_seed(dravel_mesh2cad_job_context& job) {
  dravel_mesh2cad_mesh& mesh = *job.mesh;
  const int stamp = dravel_mesh2cad_next_stamp(mesh, job.stamp_counter);
  int best = 0;
  double best_area = -1;
  vx_int_array region;
  for (int f = 1; f <= mesh.face_count(); ++f) {
    if (mesh.face(f).stamp == stamp || mesh.face(f).owner_class) continue;
    mesh.face(f).stamp = stamp;
    const vec3 reference = unit_normal(mesh, f);
    double area = face_area(mesh, f);
    region.assign(1, f);
    for (size_t i = 0; i < region.size(); ++i) {
      const int h = region[i];
      for (int k = 1; k <= 3; ++k) {
        const int g = mesh.face(h).neighbour(k);
        if (g == 0 || mesh.face(g).stamp == stamp || mesh.face(g).owner_class || !names_back(mesh, h, k)) continue;
        if (mesh.face(h).ridge[k - 1] != 0) continue;
        if (traversal_sign(mesh, h, k) * dot(reference, unit_normal(mesh, g)) < kSeedCoplanarity) continue;
        mesh.face(g).stamp = stamp;
        area += face_area(mesh, g);
        region.push_back(g);
      }
    }
    if (area > best_area) best = f, best_area = area;
  }
  return best;
}

// ---- Growth ----

struct growth {
  dravel_mesh2cad_job_context& job;
  dravel_mesh2cad_mesh& mesh;
  double bound;
  vx_int_array added;     // A: faces of the current attempt, the seed first
  vx_int_array beyond;    // B: seen across a ridge of the patch, or rejected by it
  vx_int_array seeds;     // C: candidate seeds of later patches
  vx_int_array contacts;  // D: an entry face per neighbouring component, in the order first met
  vx_int_set used_seeds{kSeedSetSize};
  dravel_mesh2cad_class* cls = nullptr;
  int stamp = 0;
  int patch_seed = 0;
  int attempt = 0;
  int patch_faces = 0;
  // What the first attempt of a patch read of the components, in order, with what it left beyond ridges and how
  // to take back each face it added. Grown again from its seed after a cut, the patch would do the same up to the
  // first face whose component the cut changed: the attempt goes back there instead of starting over. The journal
  // holds what the faces changed in the triangulation, and is given up when the attempt ends.
  vx_vector<struct growth_event> events;
  vx_vector<struct grown_step> steps;
  vx_int_array crossed;           // faces seen across a ridge
  vx_int_array first_event;       // per face, the first event that names it, -1 for none
  vx_vector<uint32_t> forgotten;  // per component, its contacts among the events that a cut took back
  // A later attempt on a small component is undone, when it fails, through its steps and the triangulation's watch
  // rather than through a save of the whole class.
  bool journaled = false;
};

enum class event_kind : uint8_t { added, crowded, met };

// A face whose component the first attempt read, where the growth stood then and how far it had gone.
struct growth_event {
  int face;
  event_kind kind;  // tried or added, left out for crowding an edge, or in another component
  int k;            // reached across this edge of the attempt's face at `at`
  size_t at;
  int steps;    // faces added besides the seed
  int crossed;  // faces seen across ridges
};

// What adding one face left in the class, by the sizes that it found.
struct grown_step {
  int face;
  int tess_vertices, vertex_rows, vertex_entries, edge_rows, edge_entries, triangulation_vertices;
  int tessellation_triangle;  // the face's
  double perimeter;
};

// Another face of the class around one of the face's edges would make that edge a third side of the patch.
bool crowds_an_edge(const growth& g, int face) {
  const dravel_mesh2cad_mesh& mesh = g.mesh;
  for (int k = 1; k <= 3; ++k) {
    int count = 0, current = face, edge = k;
    for (int steps = 0; steps <= mesh.face_count(); ++steps) {
      const int next = mesh.face(current).neighbour(edge), next_edge = mesh.face(current).neighbour_edges[edge - 1];
      if (next == 0 || next == face || next_edge == 0) break;
      if (mesh.face(next).owner_class == g.cls) ++count;
      current = next;
      edge = next_edge;
    }
    if (count > 1) return true;
  }
  return false;
}

uint32_t& contact_count(growth& g, int face) { return g.mesh.components[g.mesh.face(face).component - 1].contacts; }

// Drops the events from `first` on.
void forget_events(growth& g, size_t first) {
  for (size_t e = first; e < g.events.size(); ++e) {
    int& named = g.first_event[g.events[e].face];
    if (named >= static_cast<int>(first)) named = -1;
  }
  g.events.resize(first);
}

vx_status start_patch(growth& g) {
  // A patch that starts again after a cut meets its neighbours anew, and holds one entry face for each. An entry
  // left from before the cut would bring a second attempt on a component that an attempt already took or gave up;
  // its faces keep the patch's stamp, so that attempt would take its entry face alone, across the patch's border.
  g.contacts.clear();
  for (dravel_mesh2cad_component& component : g.mesh.components) component.contacts = 0;
  g.forgotten.assign(g.mesh.components.size() + 1, 0);
  g.used_seeds.insert(g.patch_seed);
  g.cls = dravel_mesh2cad_class_new_flat(kPatchClassSize);
  if (!g.cls) return VX_NO_MEMORY;
  g.stamp = dravel_mesh2cad_next_stamp(g.mesh, g.job.stamp_counter);
  g.mesh.face(g.patch_seed).stamp = g.stamp;
  g.attempt = 0;
  g.patch_faces = 0;
  forget_events(g, 0);
  g.steps.clear();
  g.crossed.clear();
  return VX_OK;
}

enum class attempt_end { next_attempt, restart_patch };

// Cuts the mesh at the edge of h through which x was reached, or at h's next edges.
vx_status cut_at(growth& g, int x, int h, int k, bool& cut) {
  cut = false;
  for (int tries = 0; tries < 3 && !cut; ++tries, k = k % 3 + 1) {
    VX_TRY(dravel_mesh2cad_mesh_insert_ridge(g.mesh, g.mesh.face(h).edge(k), cut));
  }
  if (!cut) {
    dravel_mesh2cad_flat_dump_triangulation(*g.job.session, *g.cls);
    return VX_ERROR;
  }
  return dravel_mesh2cad_mesh_split_component(g.mesh, x);
}

void drop_class(growth& g) {
  for (const int f : g.cls->faces) {
    if (g.mesh.face(f).owner_class == g.cls) g.mesh.face(f).owner_class = nullptr;
  }
  dravel_mesh2cad_class_delete(g.cls);
  g.cls = nullptr;
}

void undo_step(growth& g, const struct grown_step& step);

// Takes the journaled attempt back as a restore of its save would: its faces keep their stamps and lose their
// triangles (-1), and the class keeps the perimeter of its last face.
vx_status take_back_attempt(growth& g) {
  dravel_mesh2cad_class& cls = *g.cls;
  if (!dravel_d2d_take_back(*cls.triangulation, dravel_d2d_watched_stretches(*cls.triangulation))) return VX_ERROR;
  const double perimeter = cls.perimeter;
  for (int s = vx_count(g.steps) - 1; s >= 0; --s) {
    dravel_mesh2cad_face& face = g.mesh.face(g.steps[s].face);
    const int stamp = face.stamp;
    undo_step(g, g.steps[s]);
    face.stamp = stamp;
    face.tessellation_triangle = -1;
  }
  g.steps.clear();
  cls.perimeter = perimeter;
  return VX_OK;
}

// A face that a later attempt cannot take undoes the attempt.
vx_status undo_attempt(growth& g, int x, int contacts_before, attempt_end& end) {
  g.beyond.push_back(x);
  VX_TRY(g.journaled ? take_back_attempt(g) : dravel_mesh2cad_class_restore(g.mesh, *g.cls));
  g.patch_faces = g.cls->tessellation->triangle_count();
  g.contacts.resize(contacts_before);
  end = attempt_end::next_attempt;
  return VX_OK;
}

vx_status add_to_patch(growth& g, int face, int& outcome) {
  VX_TRY(dravel_mesh2cad_flat_add_face(g.mesh, *g.cls, face, outcome));
  if (outcome != 1) return VX_OK;
  ++g.patch_faces;
  g.mesh.face(face).owner_class = g.cls;
  g.added.push_back(face);
  return VX_OK;
}

// Breadth first from the attempt's seed, or on from the edge k of the attempt's face at `first`. Answers through
// `rejected` the face x that could not be added, if any, reached from h, the attempt's face at `at`, across its edge k.
// A face too distorted is rejected from itself across its edge 1, once the attempt has spread.
struct rejection {
  int x = 0, h = 0, k = 0;
  size_t at = 0;
  bool spreading = true;
};

rejection first_too_distorted(const growth& g) {
  const dravel_mesh2cad_tessellation& tess = *g.cls->tessellation;
  for (const int f : g.added) {
    if (tess.triangle(g.mesh.face(f).tessellation_triangle).distortion > g.bound) return {f, f, 1, 0, false};
  }
  return {};
}

void meet(growth& g, int face) {
  if (contact_count(g, face)++ == 0) g.contacts.push_back(face);
}

void note_event(growth& g, int face, event_kind kind, size_t at, int k) {
  if (g.attempt != 1) return;
  if (g.first_event[face] < 0) g.first_event[face] = vx_count(g.events);
  g.events.push_back({face, kind, k, at, vx_count(g.steps), vx_count(g.crossed)});
}

grown_step step_before(const growth& g, int face) {
  const dravel_mesh2cad_class& cls = *g.cls;
  return {face,
          cls.tessellation->vertex_count(),
          cls.vertex_map.row_count(),
          cls.vertex_map.size(),
          cls.edge_map.row_count(),
          cls.edge_map.size(),
          vx_count(cls.triangulation_vertices),
          g.mesh.face(face).tessellation_triangle,
          cls.perimeter};
}

// The triangulation keeps what it needs to take back the latest third of the attempt's faces at least, and half at
// most, or this many faces; older ones are given up, and a cut behind them starts the patch again. A cut of a curved
// patch goes back a quarter of it, or next to its seed, where going back would cost what growing anew does.
constexpr int kUndoableSteps = 4096;

// Tries the face in the first attempt, where the triangulation can take it back.
vx_status add_watched(growth& g, int face, int& outcome) {
  dravel_d2d& d2d = *g.cls->triangulation;
  const int watched = dravel_d2d_watched_stretches(d2d), faces = vx_count(g.steps);
  if (watched >= kUndoableSteps && 2 * watched > faces) dravel_d2d_forget_oldest_stretches(d2d, watched - faces / 3);
  dravel_d2d_watch(d2d);
  const grown_step step = step_before(g, face);
  VX_TRY(add_to_patch(g, face, outcome));
  if (outcome == 1) g.steps.push_back(step);
  return VX_OK;
}

vx_status spread(growth& g, int seed, size_t first, int first_edge, rejection& rejected) {
  dravel_mesh2cad_mesh& mesh = g.mesh;
  const int component = mesh.face(seed).component;
  const bool first_attempt = g.attempt == 1, watched = first_attempt || g.journaled;
  for (size_t i = first; i < g.added.size(); ++i) {
    if ((i + 1) % kFacesPerPoll == 0) VX_TRY(dravel_poll(*g.job.session));
    const int h = g.added[i];
    for (int k = i == first ? first_edge : 1; k <= 3; ++k) {
      const int x = mesh.face(h).neighbour(k);
      if (x == 0 || mesh.face(x).stamp == g.stamp || mesh.face(x).owner_class) continue;
      if (mesh.face(h).ridge[k - 1] != 0) {
        g.beyond.push_back(x);
        if (first_attempt) g.crossed.push_back(x);
      } else if (mesh.face(x).component == component) {
        if (crowds_an_edge(g, x)) {
          note_event(g, x, event_kind::crowded, i, k);
          continue;
        }
        note_event(g, x, event_kind::added, i, k);
        mesh.face(x).stamp = g.stamp;
        int outcome = 0;
        VX_TRY(watched ? add_watched(g, x, outcome) : add_to_patch(g, x, outcome));
        if (outcome != 1) {
          rejected = {x, h, k, i};
          return VX_OK;
        }
      } else {
        note_event(g, x, event_kind::met, i, k);
        meet(g, x);
      }
    }
  }
  return VX_OK;
}

// What the cut changed of what the attempt read: the first event whose face it moved to the other side of the seed's
// component (or the count of events), and whether it may have moved a face that the attempt met in another component.
struct cut_change {
  size_t first = 0;
  bool moved_met = true;
};

cut_change scan_events(const growth& g, int seed) {
  const int component = g.mesh.face(seed).component;
  for (size_t e = 0; e < g.events.size(); ++e) {
    const bool with_seed = g.mesh.face(g.events[e].face).component == component;
    if (with_seed != (g.events[e].kind != event_kind::met)) return {e, true};
  }
  return {g.events.size(), true};
}

// Where the components keep an index and the seed kept its component, only the faces that the renumbering moved can
// have changed side: a face that the attempt took from the seed's component has left it, and one that it met in
// another stays out of it.
cut_change what_the_cut_changed(const growth& g, int seed, int seed_component) {
  const dravel_mesh2cad_component_index* index = g.mesh.component_index.get();
  if (!index || g.mesh.face(seed).component != seed_component) return scan_events(g, seed);
  cut_change change{g.events.size(), false};
  for (const int f : index->renumbered) {
    const int e = g.first_event[f];
    if (e < 0) continue;
    if (g.events[e].kind == event_kind::met) {
      change.moved_met = true;
    } else {
      change.first = std::min(change.first, static_cast<size_t>(e));
    }
  }
  return change;
}

void remove_new_edge_copies(dravel_mesh2cad_class& cls, const grown_step& step) {
  const dravel_mesh2cad_tessellation& tess = *cls.tessellation;
  const auto& corners = tess.triangles.back().vertices;
  std::array<std::pair<int, int>, 3> copies{};  // entry, side
  for (int side = 0; side < 3; ++side) {
    const int p = corners[side], q = corners[(side + 1) % 3];
    copies[side] = {cls.edge_map.find({tess.vertex(p).mesh_vertex, tess.vertex(q).mesh_vertex}, {p, q}), side};
  }
  // The last entry goes first, so that each one removed is the last.
  std::sort(copies.begin(), copies.end(), std::greater<>());
  for (const auto& [entry, side] : copies) {
    if (entry <= step.edge_entries) continue;
    const int p = corners[side], q = corners[(side + 1) % 3];
    cls.edge_map.remove({tess.vertex(p).mesh_vertex, tess.vertex(q).mesh_vertex}, {p, q});
  }
  cls.edge_map.drop_rows_after(step.edge_rows);
}

// Takes the last face added out of the class, as its step found the class.
void undo_step(growth& g, const grown_step& step) {
  dravel_mesh2cad_class& cls = *g.cls;
  dravel_mesh2cad_tessellation& tess = *cls.tessellation;
  remove_new_edge_copies(cls, step);
  tess.triangles.pop_back();
  if (tess.vertex_count() > step.tess_vertices) {
    const int n = tess.vertex_count();
    cls.vertex_map.remove(tess.vertex(n).mesh_vertex, n);
    tess.vertices.pop_back();
  }
  cls.vertex_map.drop_rows_after(step.vertex_rows);
  cls.faces.remove(step.face);
  cls.trial.remove(step.face);
  cls.perimeter = step.perimeter;
  cls.triangulation_vertices.resize(step.triangulation_vertices);
  dravel_mesh2cad_face& face = g.mesh.face(step.face);
  face.tessellation_triangle = step.tessellation_triangle;
  face.owner_class = nullptr;
  face.stamp = 0;
  g.added.pop_back();
  --g.patch_faces;
}

// Brings the attempt back to where it read the component of the event's face; false, changing nothing, when the
// triangulation can no longer take back that far. `pending` counts the trial that failed last.
bool go_back_to(growth& g, size_t event, bool pending) {
  const growth_event to = g.events[event];
  const int undone = vx_count(g.steps) - to.steps;
  if (!dravel_d2d_take_back(*g.cls->triangulation, undone + (pending ? 1 : 0))) return false;
  for (int s = vx_count(g.steps) - 1; s >= to.steps; --s) undo_step(g, g.steps[s]);
  g.steps.resize(to.steps);
  if (pending) g.mesh.face(g.events.back().face).stamp = 0;
  forget_events(g, event);
  g.crossed.resize(to.crossed);
  return true;
}

// What starting the patch again and growing it back to where the attempt stands would leave: the seed is used
// again, the faces across ridges are seen again, and the contacts are counted anew in the components as the cut
// numbered them.
void grow_back(growth& g) {
  g.used_seeds.insert(g.patch_seed);
  g.beyond.insert(g.beyond.end(), g.crossed.begin(), g.crossed.end());
  g.contacts.clear();
  for (const growth_event& e : g.events) {
    if (e.kind == event_kind::met) contact_count(g, e.face) = 0;
  }
  for (const growth_event& e : g.events) {
    if (e.kind == event_kind::met) meet(g, e.face);
  }
}

// The contacts of the attempt before a cut: an entry face per component met, in the order first met, and how often
// each component was met.
struct contacts_before_cut {
  vx_int_array faces;
  vx_vector<uint32_t> counts;
};

contacts_before_cut count_contacts(growth& g) {
  contacts_before_cut before{g.contacts, {}};
  for (const int face : g.contacts) before.counts.push_back(contact_count(g, face));
  return before;
}

// Counts, per component, the contacts among the events from `first` on, which the attempt is about to take back.
void count_forgotten(growth& g, size_t first) {
  g.forgotten.resize(g.mesh.components.size() + 1, 0);
  for (size_t e = first; e < g.events.size(); ++e) {
    if (g.events[e].kind == event_kind::met) ++g.forgotten[g.mesh.face(g.events[e].face).component];
  }
}

// Grows back as `grow_back` does where the cut moved no face met in another component: the components met are then
// those met before the events taken back, in the same order, each as often as before less the contacts forgotten.
void grow_back_unmoved(growth& g, const contacts_before_cut& before) {
  g.used_seeds.insert(g.patch_seed);
  g.beyond.insert(g.beyond.end(), g.crossed.begin(), g.crossed.end());
  g.contacts.clear();
  g.forgotten.resize(g.mesh.components.size() + 1, 0);
  for (size_t i = 0; i < before.faces.size() && g.first_event[before.faces[i]] >= 0; ++i) {
    const int face = before.faces[i];
    uint32_t& forgotten = g.forgotten[g.mesh.face(face).component];
    contact_count(g, face) = before.counts[i] - forgotten;
    forgotten = 0;
    g.contacts.push_back(face);
  }
  for (size_t i = vx_count(g.contacts); i < before.faces.size(); ++i) {
    g.forgotten[g.mesh.face(before.faces[i]).component] = 0;
  }
}

// A face that the first attempt cannot take cuts the mesh there. Started again, the patch would grow as before up to
// the first face whose component the cut changed: the attempt is taken back there and goes on. When the cut changed
// no component that the attempt read, the face fails again in the same state. `goes_on` is false when the attempt
// cannot go back that far: the patch then starts again.
vx_status cut_and_go_on(growth& g, int seed, rejection& rejected, bool& goes_on) {
  goes_on = false;
  const auto [x, h, k, at, spreading] = rejected;
  g.beyond.push_back(x);
  const int seed_component = g.mesh.face(seed).component;
  const contacts_before_cut before = count_contacts(g);
  bool cut = false;
  VX_TRY(cut_at(g, x, h, k, cut));
  if (!g.used_seeds.remove(g.patch_seed)) return VX_NO_MEMORY;
  const cut_change change = what_the_cut_changed(g, seed, seed_component);
  const auto regrow_contacts = [&] { change.moved_met ? grow_back(g) : grow_back_unmoved(g, before); };
  if (change.first == g.events.size()) {
    goes_on = true;
    regrow_contacts();
    return VX_OK;
  }
  const growth_event from = g.events[change.first];
  if (!change.moved_met) count_forgotten(g, change.first);
  if (!go_back_to(g, change.first, spreading)) {
    drop_class(g);
    return VX_OK;
  }
  goes_on = true;
  regrow_contacts();
  rejected = {};
  return spread(g, seed, from.at, from.k, rejected);
}

// A journal keeps apart what each face changed in the triangulation: worth it only where the attempt can take few.
constexpr int kJournaledFaces = 32;

bool is_small_component(const growth& g, int seed) {
  const dravel_mesh2cad_mesh& mesh = g.mesh;
  const int component = mesh.face(seed).component;
  vx_int_array faces(1, seed);
  for (size_t i = 0; i < faces.size(); ++i) {
    for (int k = 1; k <= 3; ++k) {
      const int h = mesh.face(faces[i]).neighbour(k);
      if (h == 0 || mesh.face(h).component != component || vx_contains(faces, h)) continue;
      if (vx_count(faces) == kJournaledFaces) return false;
      faces.push_back(h);
    }
  }
  return true;
}

// What undoes the attempt if it fails: a save of the class, or for a later attempt on a small component, a journal.
vx_status prepare_undo(growth& g, int seed) {
  dravel_mesh2cad_class& cls = *g.cls;
  g.journaled = g.attempt > 1 && cls.triangulation && is_small_component(g, seed);
  if (!g.journaled) return dravel_mesh2cad_class_save(cls);
  cls.trial.clear();
  g.steps.clear();
  return VX_OK;
}

void stop_watching(growth& g) {
  if (g.cls->triangulation) dravel_d2d_stop_watching(*g.cls->triangulation);
}

vx_status run_attempt(growth& g, int seed, attempt_end& end) {
  end = attempt_end::next_attempt;
  dravel_mesh2cad_mesh& mesh = g.mesh;
  if (seed < 1 || seed > mesh.face_count()) return VX_ERROR;
  g.added.clear();
  ++g.attempt;
  dravel_mesh2cad_class& cls = *g.cls;
  cls.saved_triangle_count = cls.tessellation->triangle_count();
  cls.saved_vertex_count = cls.tessellation->vertex_count();
  VX_TRY(prepare_undo(g, seed));
  const int contacts_before = vx_count(g.contacts);
  if (mesh.face(seed).owner_class || crowds_an_edge(g, seed)) return VX_OK;

  int outcome = 0;
  VX_TRY(g.journaled ? add_watched(g, seed, outcome) : add_to_patch(g, seed, outcome));
  if (outcome != 1) {
    stop_watching(g);
    return cls.tessellation->vertex_count() == 0 ? VX_ERROR : VX_OK;
  }
  rejection rejected;
  VX_TRY(spread(g, seed, 0, 1, rejected));
  for (;;) {
    if (rejected.x == 0) rejected = first_too_distorted(g);
    if (rejected.x == 0 || g.attempt > 1) break;
    bool goes_on = false;
    VX_TRY(cut_and_go_on(g, seed, rejected, goes_on));
    if (!goes_on) {
      end = attempt_end::restart_patch;
      return VX_OK;
    }
  }
  // A restore of the save takes back what the save began to watch: the watch ends after the undo.
  if (rejected.x != 0) VX_TRY(undo_attempt(g, rejected.x, contacts_before, end));
  stop_watching(g);
  return VX_OK;
}

// The entry face of the neighbouring component met most often (the later one on a tie), taken out of the list.
int next_contact(growth& g) {
  int chosen = -1;
  uint32_t most = 0;
  for (int i = 0; i < vx_count(g.contacts); ++i) {
    const uint32_t count = contact_count(g, g.contacts[i]);
    if (chosen < 0 || count >= most) chosen = i, most = count;
  }
  const int face = g.contacts[chosen];
  g.contacts[chosen] = g.contacts.back();
  g.contacts.pop_back();
  return face;
}

void free_growth_state(dravel_mesh2cad_class& cls) {
  cls.triangulation_vertices = {};
  cls.triangulation = nullptr;
  cls.triangulation_saved = false;
}

vx_status finish_patch(growth& g) {
  dravel_mesh2cad_class& cls = *g.cls;
  if (cls.faces.size() < kMinPatchFaces) {
    if (!cls.faces.empty()) g.mesh.face(cls.faces.key(1)).owner_class = nullptr;
    dravel_mesh2cad_class_delete(g.cls);
    g.cls = nullptr;
    return VX_OK;
  }
  g.mesh.face(cls.faces.key(1)).flags.set(face_flag::class_owner);
  if (g.job.session->has(dravel_run_flag::debug)) {
    dravel_mesh2cad_flat_dump_triangulation(*g.job.session, cls);
    dravel_mesh2cad_print_mesh(*g.job.session, cls);
  }
  dravel_mesh2cad_tess_resize(cls, cls.tessellation->vertex_count(), cls.tessellation->triangle_count());
  free_growth_state(cls);
  g.cls = nullptr;
  return VX_OK;
}

// Grows one patch from its seed through every component it can take.
vx_status grow_patch(growth& g, bool& restart) {
  restart = false;
  VX_TRY(start_patch(g));
  int seed = g.patch_seed;
  for (;;) {
    attempt_end end = attempt_end::next_attempt;
    VX_TRY(run_attempt(g, seed, end));
    if (end == attempt_end::restart_patch) {
      restart = true;
      return VX_OK;
    }
    if (g.contacts.empty()) return finish_patch(g);
    seed = next_contact(g);
  }
}

bool is_free_seed(const growth& g, int f) { return !g.mesh.face(f).owner_class && !g.used_seeds.contains(f); }

int next_patch_seed(growth& g) {
  for (const int f : g.beyond) {
    if (!g.mesh.face(f).owner_class) g.seeds.push_back(f);
  }
  g.beyond.clear();
  while (!g.seeds.empty()) {
    const int f = g.seeds.back();
    g.seeds.pop_back();
    g.beyond.push_back(f);
    if (is_free_seed(g, f)) return f;
  }
  const int best = dravel_mesh2cad_best_seed(g.job);
  if (best == 0 || !g.used_seeds.contains(best)) return best;
  for (int f = 1; f <= g.mesh.face_count(); ++f) {
    if (is_free_seed(g, f)) return f;
  }
  return 0;
}

vx_status dravel_mesh2cad_grow_patches(dravel_mesh2cad_job_context& job) {
  growth g{job, *job.mesh, distortion_bound(job.deformation_level)};
  g.first_event.assign(g.mesh.face_count() + 1, -1);
  for (vx_int_array* list : {&g.added, &g.beyond, &g.seeds, &g.contacts}) list->reserve(list_capacity(g.mesh));
  g.patch_seed = dravel_mesh2cad_best_seed(job);
  // A failed patch leaves its class to nobody: it is freed on the way out.
  struct class_guard {
    growth& g;
    ~class_guard() {
      if (g.cls) drop_class(g);
    }
  } guard{g};
  while (g.patch_seed != 0) {
    VX_TRY(dravel_poll(*job.session));
    bool restart = false;
    VX_TRY(grow_patch(g, restart));
    if (!restart) g.patch_seed = next_patch_seed(g);
  }
  return VX_OK;
}

// ---- Write-back ----

void dravel_mesh2cad_class_remap_edges(dravel_mesh2cad_class& cls, const vx_int_array& vertex_map) {
  const int rows = cls.edge_map.row_count();
  dravel_mesh2cad_edge_copies renumbered(2, rows, 2 * rows);
  for (int row = 1; row <= rows; ++row) {
    const vx_unordered_pair key = cls.edge_map.first(row);
    const vx_unordered_pair main{vertex_map[key.a - 1], vertex_map[key.b - 1]};
    for (const vx_unordered_pair copy : cls.edge_map.row_at(row)) renumbered.insert(main, copy);
  }
  cls.edge_map = std::move(renumbered);
}

vx_status hand_over_class(dravel_mesh2cad_class& cls, const vx_int_array& vertex_map, const vx_int_array& face_map) {
  if (!cls.is(dravel_mesh2cad_class_type::flat) || !cls.tessellation) return VX_ERROR;
  for (dravel_mesh2cad_tess_vertex& vertex : cls.tessellation->vertices) {
    vertex.mesh_vertex = vertex_map[vertex.mesh_vertex - 1];
  }
  for (dravel_mesh2cad_tess_triangle& triangle : cls.tessellation->triangles) {
    triangle.face = face_map[triangle.face - 1];
  }
  dravel_mesh2cad_class_remap_edges(cls, vertex_map);
  vx_int_set faces(cls.faces.size());
  for (const int f : cls.faces) faces.insert(face_map[f - 1]);
  cls.faces = std::move(faces);
  return VX_OK;
}

vx_status dravel_mesh2cad_flat_reset_marks(const dravel_mesh2cad_mesh& mesh, dravel_mesh2cad_class& cls) {
  if (!cls.tessellation) return VX_ERROR;
  if (mesh.session && mesh.session->has(dravel_run_flag::debug)) {
    const vx_string base = dravel_debug_path(*mesh.session, vx_format("t/m0_flatn_%ld", static_cast<int>(cls.id)));
    dravel_mesh2cad_dump_tessellation(cls, base);
  }
  for (dravel_mesh2cad_tess_triangle& triangle : cls.tessellation->triangles) triangle.mark = 0;
  return VX_OK;
}

vx_status classify(dravel_mesh2cad_job_context& job) {
  dravel_mesh2cad_mesh& mesh = *job.mesh;
  VX_TRY(dravel_mesh2cad_mesh_build_components(mesh));
  VX_TRY(dravel_poll(*job.session));
  VX_TRY(vx_guard([&] { return dravel_mesh2cad_grow_patches(job); }));
  for (const dravel_mesh2cad_face& face : mesh.faces) {
    if (!face.owns_class()) continue;
    if (!face.owner_class) return VX_ERROR;
    VX_TRY(dravel_mesh2cad_flat_reset_marks(mesh, *face.owner_class));
  }
  return VX_OK;
}

}  // namespace

vx_status dravel_mesh2cad_job_import(dravel_mesh2cad_job_context& job) {
  if (!job.core_mesh || !job.session) return VX_ERROR;
  const vx_status status = vx_guard([&] {
    job.mesh = vx_unique<dravel_mesh2cad_mesh>(vx_new<dravel_mesh2cad_mesh>());
    job.mesh->input = job.core_mesh;
    job.mesh->session = job.session;
    job.mesh->options = job_options(*job.session);
    return read_sub_mesh(*job.mesh);
  });
  if (status != VX_OK) {
    job.mesh = nullptr;
    return VX_NO_MEMORY;
  }
  VX_TRY(dravel_poll(*job.session));
  return vx_guard([&] { return find_ridges(*job.mesh, *job.session); });
}

vx_status dravel_mesh2cad_job_classify(dravel_mesh2cad_job_context& job) {
  if (!job.mesh) return VX_ERROR;
  const vx_status status = classify(job);
  // Until the write-back hands them over, the classes grown so far hang on the sub-mesh alone.
  if (status != VX_OK) dravel_mesh2cad_release_classes(*job.mesh);
  return status;
}

vx_status dravel_mesh2cad_job_write_back(dravel_mesh2cad_job_context& job, const vx_int_array& vertex_map,
                                         const vx_int_array& face_map, dravel_mesh2cad_mesh& main) {
  if (!job.mesh) return VX_ERROR;
  const dravel_mesh2cad_mesh& mesh = *job.mesh;
  if (vx_count(face_map) < mesh.face_count() || vx_count(vertex_map) < mesh.vertex_count()) return VX_ERROR;
  return vx_guard([&] {
    for (int i = 1; i <= mesh.face_count(); ++i) {
      const dravel_mesh2cad_face& face = mesh.face(i);
      dravel_mesh2cad_face& target = main.face(face_map[i - 1]);
      target.owner_class = face.owner_class;
      target.tessellation_triangle = face.tessellation_triangle;
      target.flags.assign(face_flag::class_owner, face.owns_class());
      if (face.owns_class()) VX_TRY(hand_over_class(*face.owner_class, vertex_map, face_map));
    }
    return VX_OK;
  });
}
