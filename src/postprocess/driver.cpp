// The order of the post-processing passes, and the options that select them.
#include "postprocess/intersections/prevention.h"
#include "postprocess/passes/passes.h"
#include "postprocess/quadratic/quadratic.h"
#include "postprocess/stage.h"
#include "postprocess/store.h"
#include "postprocess/store/jacobian.h"
#include "postprocess/store/messages.h"
#include "util/clock.h"

namespace {

using option = kelvra_mpp_option;
using state = kelvra_mpp_state;

constexpr int kGhostSweeps = 7;
constexpr int kFirstAggressiveGhostSweep = 4;
constexpr int kJacobianRounds = 101;
constexpr int kJacobianFixesPerPoll = 1 << 12;
constexpr double kShortEdgeTolerance = 0.05;
constexpr double kShortEdgeStraightness = 0.6;

constexpr struct {
  const char* key;
  int kelvra_mpp::*counter;
} kStatistics[] = {
    {"operation.edge_swaped.count", &kelvra_mpp::swap_count},
    {"operation.edge_collapsed.count", &kelvra_mpp::collapse_count},
    {"operation.ghost_removed.count", &kelvra_mpp::ghost_removed_count},
    {"operation.vertices_inserted", &kelvra_mpp::inserted_vertex_count},
    {"corrections.folding.count", &kelvra_mpp::folding_count},
    {"corrections.pinch.count", &kelvra_mpp::pinch_correction_count},
    {"operation.quadratic.quadrangle.split.count", &kelvra_mpp::quad_split_count},
};

vx_status run_timed(kelvra_mpp& store, vx_status (*pass)(kelvra_mpp&), const char* text) {
  VX_TRY(kelvra_mpp_poll(store));
  const double start = vx_wall_clock();
  VX_TRY(pass(store));
  kelvra_mpp_log_time(store, vx_wall_clock() - start, text);
  return VX_OK;
}

bool prevents_intersections(const kelvra_mpp& store) {
  return store.has(option::correct_surface_intersections) && store.element_count() != 0;
}

bool may_optimise(const kelvra_mpp& store) { return !store.has(option::anisotropic) && store.optimisation_level >= 1; }

// Shares of the work of post-processing that are done after each stage, for the progress told to the host. They follow
// the time that the stages take on large meshes.
constexpr double kShareBeforeIntersections = 0.1;
constexpr double kShareAfterIntersections = 0.6;
constexpr double kShareOptimised = 0.7;
constexpr double kShareRefined = 0.75;
constexpr double kShareSecondOrder = 0.85;
constexpr double kShareCleaned = 0.9;

// The loop tells its rounds within its own share of the span.
vx_status prevent_intersections(kelvra_mpp& store) {
  const double start = store.progress_start, end = store.progress_end;
  store.progress_start = start + kShareBeforeIntersections * (end - start);
  store.progress_end = start + kShareAfterIntersections * (end - start);
  const vx_status status = kelvra_mpp_intersection_prevent(store);
  store.progress_start = start, store.progress_end = end;
  return status;
}

vx_status repair_topology(kelvra_mpp& store) {
  if (store.pinch_count > 0) {
    const bool manifold = store.has(state::preserve_manifoldness);
    VX_TRY(run_timed(store, manifold ? kelvra_mpp_remove_pinches_manifold : kelvra_mpp_remove_pinches,
                     "MPP removing pinch time\n"));
  }
  store.intersecting_elements.clear();
  store.intersecting_edges.clear();
  kelvra_mpp_reset_stamps(store);
  VX_TRY(run_timed(store, kelvra_mpp_remove_duplicate_elements, "MPP duplicate faces removing time\n"));
  if (!prevents_intersections(store)) return VX_OK;
  return run_timed(store, prevent_intersections, "MPP Self intersection prevention total time\n");
}

vx_status optimise(kelvra_mpp& store, kelvra_mpp_scope scope) {
  VX_TRY(kelvra_mpp_swap_pass(store, scope));
  VX_TRY(kelvra_mpp_poll(store));
  VX_TRY(kelvra_mpp_collapse_bad_elements(store, scope));
  VX_TRY(kelvra_mpp_poll(store));
  return kelvra_mpp_swap_pass(store, scope);
}

// Operations inside one face are not tested for intersections, so the passes must not build a grid for them.
vx_status optimise_within_faces(kelvra_mpp& store) {
  const bool corrects = store.has(option::correct_surface_intersections);
  store.flags_a.clear(option::correct_surface_intersections);
  const vx_on_exit restore([&] { store.flags_a.assign(option::correct_surface_intersections, corrects); });
  return optimise(store, kelvra_mpp_scope::within_faces);
}

vx_status optimise_across_faces(kelvra_mpp& store) { return optimise(store, kelvra_mpp_scope::across_faces); }

vx_status refine(kelvra_mpp& store) {
  if (store.chordal_error != 0) VX_TRY(kelvra_mpp_refine_chordal_error(store));
  if (store.max_size != 0) VX_TRY(kelvra_mpp_split_long_edges(store));
  if (store.has(option::split_overconstrained_edges)) VX_TRY(kelvra_mpp_split_overconstrained_edges(store));
  if (store.has(option::split_overconstrained_elements)) VX_TRY(kelvra_mpp_split_overconstrained_elements(store));
  return VX_OK;
}

vx_status add_second_order_nodes(kelvra_mpp& store) {
  VX_TRY(kelvra_mpp_quadratic_edge_pass(store));
  VX_TRY(kelvra_mpp_poll(store));
  if (!store.periodic_vertex_pairs.empty()) {
    kelvra_mpp_quadratic_pass_a(store);
    VX_TRY(kelvra_mpp_quadratic_pass_b(store));
  }
  return store.has(option::rectify_jacobian) ? kelvra_mpp_quadratic_iterative_pass(store) : VX_OK;
}

vx_status remove_ghosts(kelvra_mpp& store) {
  bool some_resisted = true;
  for (int sweep = 1; sweep <= kGhostSweeps && some_resisted; ++sweep) {
    VX_TRY(kelvra_mpp_poll(store));
    some_resisted = false;
    for (int v = 1; v <= store.vertex_count(); ++v) {
      if (store.vertex(v).is_deleted() || store.vertex(v).flags.none(kelvra_mpp_vertex_flag::ghost)) continue;
      bool removed = false;
      VX_TRY(kelvra_mpp_remove_ghost_vertex(store, v, sweep >= kFirstAggressiveGhostSweep, removed));
      if (!removed) some_resisted = true;
    }
  }
  return VX_OK;
}

// The Euler characteristic, the loops of free sides and the area of the live elements.
struct surface_shape {
  int euler_characteristic = 0;
  int free_loops = 0;
  double area = 0;
};

// How many loops the sides held by one element make: the vertices on them, less the joins of a union-find.
int count_free_loops(const vx_vector<std::pair<int, int>>& sorted_sides, int vertex_count) {
  vx_vector<int> parent(vertex_count + 1, 0);
  const auto root = [&](int v) {
    while (parent[v] != v) v = parent[v] = parent[parent[v]];
    return v;
  };
  int loops = 0;
  for (size_t i = 0; i < sorted_sides.size();) {
    size_t next = i + 1;
    while (next < sorted_sides.size() && sorted_sides[next] == sorted_sides[i]) ++next;
    if (next == i + 1) {
      const auto [a, b] = sorted_sides[i];
      for (const int v : {a, b}) {
        if (parent[v] == 0) parent[v] = v, ++loops;
      }
      const int ra = root(a), rb = root(b);
      if (ra != rb) parent[ra] = rb, --loops;
    }
    i = next;
  }
  return loops;
}

surface_shape shape_of(const kelvra_mpp& store) {
  vx_vector<std::pair<int, int>> sides;
  vx_vector<int> corners;
  surface_shape shape;
  for (int t = 1; t <= store.element_count(); ++t) {
    const kelvra_mpp_element& element = store.element(t);
    if (element.is_deleted()) continue;
    ++shape.euler_characteristic;
    for (int k = 0; k < element.vertex_count; ++k) {
      const int a = element.v[k], b = element.v[element.next(k)];
      corners.push_back(a);
      sides.push_back({std::min(a, b), std::max(a, b)});
    }
    const vec3 p0 = store.xyz(element.v[0]);
    for (int k = 1; k + 1 < element.vertex_count; ++k) {
      shape.area += norm(cross(store.xyz(element.v[k]) - p0, store.xyz(element.v[k + 1]) - p0)) / 2;
    }
  }
  const auto distinct = [](auto& items) {
    std::ranges::sort(items);
    return static_cast<int>(std::unique(items.begin(), items.end()) - items.begin());
  };
  shape.euler_characteristic += distinct(corners);
  std::ranges::sort(sides);
  shape.free_loops = count_free_loops(sides, store.vertex_count());
  shape.euler_characteristic -= distinct(sides);
  return shape;
}

// A share of the area that the removal of tiny edges may take without a word: what collapsing edges shorter than the
// length across a curved or stepped surface costs.
constexpr double kAreaLostUnsaid = 0.01;

// The removal of tiny edges may close a hole narrower than their length, or collapse a part thinner than it: the host
// hears how many holes or handles were closed and how much area went.
void report_changed_shape(kelvra_mpp& store, const surface_shape& before, const surface_shape& after) {
  const double lost = before.area > 0 ? (before.area - after.area) / before.area : 0;
  if (after.euler_characteristic == before.euler_characteristic && !(lost > kAreaLostUnsaid)) return;
  store.tiny_edges_changed_shape = true;
  // A hole closed takes a loop of free sides and adds one to the Euler characteristic; a handle closed adds two.
  const int holes = before.free_loops - after.free_loops;
  const int closed = holes + (after.euler_characteristic - before.euler_characteristic - holes) / 2;
  const int integers[] = {closed, before.euler_characteristic, after.euler_characteristic};
  const double percent = 100 * lost;
  if (after.euler_characteristic == before.euler_characteristic) {
    kelvra_mpp_send(store, kelvra_mpp_message::tiny_edges_changed_shape, integers, {&percent, 1},
                    "Warning : removing the edges shorter than tiny_edge_length took %.1lf %% of the area; "
                    "tiny_edge_respect_geometry keeps the shape\n",
                    percent);
    return;
  }
  kelvra_mpp_send(store, kelvra_mpp_message::tiny_edges_changed_shape, integers, {&percent, 1},
                  "Warning : removing the edges shorter than tiny_edge_length closed %ld holes or handles (the Euler "
                  "characteristic went from %ld to %ld) and took %.1lf %% of the area; tiny_edge_respect_geometry "
                  "keeps the shape\n",
                  closed, before.euler_characteristic, after.euler_characteristic, percent);
}

vx_status suppress_slivers(kelvra_mpp& store, double& seconds) {
  const double start = vx_wall_clock();
  bool repeat = false;
  store.collapse_mark = kelvra_mpp_element_flag::collapsed_as_tiny;
  vx_status status = kelvra_mpp_suppress_slivers(store, true, repeat);
  if (status == VX_OK && std::exchange(repeat, false)) status = kelvra_mpp_suppress_slivers(store, false, repeat);
  store.collapse_mark = kelvra_mpp_element_flag::collapsed_elsewhere;
  seconds += vx_wall_clock() - start;
  return status;
}

// A tiny edge stays where its removal would flatten an element into a sliver, make elements cross, tear the surface
// or change what the options keep. The host that asked for their removal hears how many stay.
void report_tiny_edges(const kelvra_mpp& store) {
  if (!store.has(option::remove_tiny_edges)) return;
  const int remaining = kelvra_mpp_count_tiny_edges(store);
  if (remaining == 0) return;
  kelvra_mpp_report(store, kelvra_mpp_message::tiny_edges_remain,
                    "Warning : %ld edges shorter than tiny_edge_length remain: removing them would flatten or cross "
                    "elements, or change what the options keep\n",
                    remaining);
}

// These passes work across faces. When hyperpatches will be meshed anew they wait for the store that is sewn from them.
vx_status clean_across_faces(kelvra_mpp& store) {
  if (store.has(option::allow_patch_independent)) {
    kelvra_mpp_stamp_feature_elements(store);
    return VX_OK;
  }
  double sliver_seconds = 0;
  VX_TRY(remove_ghosts(store));
  const bool removes_tiny_edges = store.has(option::remove_tiny_edges);
  const surface_shape before = removes_tiny_edges ? shape_of(store) : surface_shape{};
  VX_TRY(suppress_slivers(store, sliver_seconds));
  kelvra_mpp_stamp_feature_elements(store);
  if (may_optimise(store) && store.has(option::optimisation)) {
    VX_TRY(run_timed(store, optimise_across_faces, "MPP Patch independent optimisation time\n"));
  }
  VX_TRY(suppress_slivers(store, sliver_seconds));
  kelvra_mpp_log_time(store, sliver_seconds, "MPP Sliver and nano suppression time\n");
  if (removes_tiny_edges) report_changed_shape(store, before, shape_of(store));
  report_tiny_edges(store);
  return VX_OK;
}

void release_element_grid(kelvra_mpp& store) {
  if (prevents_intersections(store) && store.has(option::tiny_edge_avoid_surface_intersections) &&
      !store.has(state::has_quadrangles)) {
    store.element_grid.reset();
  }
}

vx_status split_invalid_quadrangles(kelvra_mpp& store) {
  for (int t = 1; t <= store.element_count(); ++t) {
    if (t % kJacobianFixesPerPoll == 0) VX_TRY(kelvra_mpp_poll(store));
    if (store.element(t).is_deleted() || !store.element(t).is_quadrangle()) continue;
    VX_TRY(kelvra_mpp_quadratic_quad_step(store, t));
  }
  return VX_OK;
}

// Straight sides make the element valid by the measure of the mending, as it is written, or at least unfold it.
bool straightening_mends(const kelvra_mpp& store, int t) {
  if (kelvra_mpp_straight_element_is_valid_as_written(store, t)) return true;
  if (kelvra_mpp_element_least_jacobian(store, t).is_unfolded()) return false;
  return kelvra_mpp_straight_element_unfolds(store, t);
}

// With `kept_on_geometry`, the elements that the list starts with are those whose nodes may leave the geometry; an
// element that a neighbour's moves put on the list later is straightened only when that mends it too.
vx_status straighten(kelvra_mpp& store, kelvra_mpp_jacobian_worklist& worklist, bool kept_on_geometry) {
  vx_int_set admitted;
  if (kept_on_geometry) {
    for (const int t : worklist.current) admitted.insert(t);
  }
  for (int round = 0; round < kJacobianRounds && !worklist.current.empty(); ++round) {
    VX_TRY(kelvra_mpp_poll(store));
    for (size_t i = 0; i < worklist.current.size(); ++i) {
      if ((i + 1) % kJacobianFixesPerPoll == 0) VX_TRY(kelvra_mpp_poll(store));
      const int t = worklist.current[i];
      const kelvra_mpp_jacobian verdict = kelvra_mpp_element_mending_verdict(store, t);
      if (verdict.is_valid() || verdict.code == kelvra_mpp_jacobian::degenerate) continue;
      if (!kelvra_mpp_nodes_may_mend(store, t)) continue;
      if (kept_on_geometry && !admitted.contains(t)) {
        if (!straightening_mends(store, t)) continue;
        admitted.insert(t);
      }
      store.flags_b.set(state::jacobians_rectified);
      kelvra_mpp_quadratic_fix_element(store, worklist, t, verdict.code);
    }
    worklist.start_next_round();
  }
  return kelvra_mpp_quadratic_straighten_folded(store);
}

vx_status straighten_invalid_elements(kelvra_mpp& store) {
  kelvra_mpp_jacobian_worklist worklist(store);
  kelvra_mpp_jacobian_worklist_fill(store, worklist);
  return straighten(store, worklist, false);
}

// The nodes stay on the geometry wherever that gives a valid element. An element that no position on the geometry makes
// valid, such as one that a curved CAD edge folds, while its straight-sided form is valid, has its nodes pulled off the
// geometry all the same: a solver can use a node off the geometry, not a folded element. Each such node is reported.
vx_status straighten_where_it_mends(kelvra_mpp& store) {
  kelvra_mpp_jacobian_worklist worklist(store);
  kelvra_mpp_jacobian_worklist_fill(store, worklist);
  std::erase_if(worklist.current, [&](int t) { return !straightening_mends(store, t); });
  return straighten(store, worklist, true);
}

vx_status rectify_jacobians(kelvra_mpp& store) {
  if (store.has(option::jacobian_split_quadrangle)) VX_TRY(split_invalid_quadrangles(store));
  return store.has(option::jacobian_respect_geometry) ? straighten_where_it_mends(store)
                                                      : straighten_invalid_elements(store);
}

vx_status even_out_hyperpatch_borders(kelvra_mpp& store) {
  VX_TRY(kelvra_mpp_short_edge_pass(store, kShortEdgeTolerance, kShortEdgeStraightness));
  return kelvra_mpp_swap_pass(store, kelvra_mpp_scope::within_faces);
}

// The elements named are those that the mending would take up: a sliver that fails the test of the erected tetrahedron
// by its corners alone, straight or curved without harm, is sound as it stands.
void list_invalid_elements(kelvra_mpp& store) {
  kelvra_mpp_jacobian_worklist worklist(store);
  kelvra_mpp_jacobian_worklist_fill(store, worklist);
  if (worklist.current.empty()) return;
  store.flags_b.set(state::invalid_jacobians_remain);
  store.invalid_jacobian_elements = std::move(worklist.current);
}

// Each pass that turned quadrilaterals into triangles says so once, with the triangles that stem from them and those of
// the mesh handed over: every pass where quadrilaterals only were asked for, the self-intersection corrections wherever
// quadrilaterals were made.
void report_quads_turned_into_triangles(const kelvra_mpp& store) {
  using flag = kelvra_mpp_element_flag;
  constexpr struct {
    flag mark;
    const char* text;
  } kRoads[] = {
      {flag::cut_by_prevention,
       "Warning : %ld triangles stem from quadrilaterals that stay cut, as the self-intersection corrections moved, "
       "swapped or cut their halves where elements crossed or nearly touched; the mesh has %ld triangles\n"},
      {flag::cut_for_jacobian,
       "Warning : %ld triangles stem from quadrilaterals that were invalid as second-order elements, cut in two "
       "(jacobian_rectification_split_quadrangle); the mesh has %ld triangles\n"},
      {flag::collapsed_as_tiny,
       "Warning : %ld triangles stem from quadrilaterals that the removal of tiny edges and slivers collapsed a side "
       "of; the mesh has %ld triangles\n"},
      {flag::collapsed_elsewhere,
       "Warning : %ld triangles stem from quadrilaterals that the optimisation collapsed a side of; the mesh has %ld "
       "triangles\n"},
      {flag::fanned,
       "Warning : %ld triangles stem from quadrilaterals that the self-intersection corrections cut into a fan around "
       "a vertex put inside them; the mesh has %ld triangles\n"},
      {flag::cut_at_side,
       "Warning : %ld triangles stem from quadrilaterals cut where a vertex was put on one of their sides; the mesh "
       "has %ld triangles\n"},
      {flag::given_as_polygon,
       "Warning : %ld triangles are polygonal faces of the CAD, such as required triangles of an input mesh, kept as "
       "given; the mesh has %ld triangles\n"},
  };
  int triangles = 0;
  int from[std::size(kRoads)] = {};
  for (const kelvra_mpp_element& element : store.elements) {
    if (element.is_deleted() || !element.is_triangle()) continue;
    ++triangles;
    for (size_t road = 0; road < std::size(kRoads); ++road) from[road] += element.flags.any(kRoads[road].mark);
  }
  const bool full_quad = store.has(option::full_quad);
  for (size_t road = 0; road < std::size(kRoads); ++road) {
    if (from[road] == 0 || (!full_quad && kRoads[road].mark != flag::cut_by_prevention)) continue;
    const int data[] = {from[road], triangles};
    kelvra_mpp_send(store, kelvra_mpp_message::quadrangles_left_cut, data, {}, kRoads[road].text, from[road],
                    triangles);
  }
}

// The lists name elements, so they are drawn up once no pass will change any. Each walks the whole mesh.
vx_status take_stock(kelvra_mpp& store) {
  std::erase_if(store.intersecting_elements, [&](int t) { return store.element(t).is_deleted(); });
  std::erase_if(store.intersecting_edges, [&](int e) { return store.edge(e).is_deleted(); });
  if (store.element_order == 2) {
    list_invalid_elements(store);
    VX_TRY(kelvra_mpp_poll(store));
    kelvra_mpp_build_node_element_map(store);
  }
  for (const auto& [key, counter] : kStatistics) kelvra_mpp_statistic(store, key, store.*counter);
  return VX_OK;
}

}  // namespace

// Every stage starts with a poll of the interrupt, and the longer ones poll within.
vx_status kelvra_mpp_run(kelvra_mpp& store) {
  VX_TRY(repair_topology(store));
  kelvra_mpp_say_progress(store, kShareAfterIntersections);
  if (may_optimise(store)) VX_TRY(run_timed(store, optimise_within_faces, "MPP Patch dependent optimisation time\n"));
  kelvra_mpp_say_progress(store, kShareOptimised);
  VX_TRY(kelvra_mpp_poll(store));
  VX_TRY(refine(store));
  kelvra_mpp_say_progress(store, kShareRefined);
  VX_TRY(kelvra_mpp_poll(store));
  if (store.element_order == 2) VX_TRY(add_second_order_nodes(store));
  kelvra_mpp_say_progress(store, kShareSecondOrder);
  VX_TRY(kelvra_mpp_poll(store));
  VX_TRY(clean_across_faces(store));
  kelvra_mpp_say_progress(store, kShareCleaned);
  release_element_grid(store);
  VX_TRY(kelvra_mpp_poll(store));
  if (store.element_order == 2 && store.has(option::rectify_jacobian)) VX_TRY(rectify_jacobians(store));
  if (store.has(state::hyperpatch_store)) VX_TRY(even_out_hyperpatch_borders(store));
  VX_TRY(kelvra_mpp_poll(store));
  VX_TRY(take_stock(store));
  report_quads_turned_into_triangles(store);
  if (store.tiny_edges_changed_shape) return VX_WARNING;
  return store.flags_b.any(state::invalid_jacobians_remain, state::jacobians_rectified) ? VX_WARNING : VX_OK;
}
