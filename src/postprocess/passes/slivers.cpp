// Removal of the tiniest features: edges shorter than the store's two tiny lengths, and elements of no quality at all.
#include <algorithm>

#include "postprocess/intersections/element_grid.h"
#include "postprocess/operators/collapse.h"
#include "postprocess/passes/passes.h"
#include "postprocess/store/measures.h"
#include "postprocess/store/messages.h"
#include "util/heapsort.h"

namespace {

using option = kelvra_mpp_option;

constexpr double kFactorStep = 0.3;
// An edge that is tiny, but no nano edge, goes only when that improves the mesh.
constexpr double kImprovement = 1.01;

// What one cycle demands of its collapses.
struct cycle {
  double quality_factor;
  bool strict;
  bool is_first = false;
};

struct tally {
  int collapsed = 0, refused = 0;

  void count(bool done) { ++(done ? collapsed : refused); }
};

bool geometry_allows(const kelvra_mpp& store, int a, int b) {
  return !store.has(option::tiny_edge_respect_geometry) || kelvra_mpp_vertex_links_disjoint(store, a, b);
}

// A sliver goes only where no other takes its place: a collapse that leaves an element at or below the bound only
// moves the sliver, and under a bound near 1, where every element is one, such collapses wore the whole mesh away.
double sliver_floor(const kelvra_mpp& store) { return store.inverse_aspect_ratio; }

// Even the cycles that ask nothing of the quality keep the surface manifold and sound: a collapse that would give a
// side a third element, or two elements the same corners, or flatten an element into a sliver, is refused in every
// cycle, and so is one that would make elements cross, tested against a grid that follows the collapses and takes
// each quadrangle whole.
kelvra_mpp_collapse_rules rules_of(const kelvra_mpp& store, double quality_factor, bool strict) {
  return {.either_way = true,
          .strict = strict,
          .quality_factor = quality_factor,
          .allow_fixed = true,
          .check_intersections = true,
          .keep_manifold = true,
          .keep_normals = store.has(option::tiny_edge_respect_geometry),
          .least_quality = sliver_floor(store),
          .updates_grids = true,
          .tests_whole_elements = true};
}

// The element grid that the collapses are tested against. The other passes go without one where there are
// quadrangles, as their tests know triangles only; this pass tests quadrangles whole, so it enters them as well, and
// lets the grid go once it is done, for the passes that follow to find the store as before. True when it made one.
bool ensure_grid(kelvra_mpp& store) {
  if (store.element_grid || !store.has(kelvra_mpp_state::has_quadrangles)) {
    kelvra_mpp_ensure_collapse_grid(store);
    return false;
  }
  if (!store.has(option::tiny_edge_avoid_surface_intersections) || !store.has(option::correct_surface_intersections) ||
      store.element_count() == 0) {
    return false;
  }
  kelvra_mpp_intersection_build_grid(store);
  for (int t = 1; t <= store.element_count(); ++t) {
    if (!store.element(t).is_deleted() && !store.element(t).is_triangle()) {
      kelvra_mpp_intersection_update_element(store, t);
    }
  }
  return true;
}

// ---- Tiny edges

struct short_edge {
  int a, b;
  double length2;
};

double tiny_length2(const kelvra_mpp& store) {
  return std::max(vx_square(store.tiny_edge_length), vx_square(store.tiny_edge_optimisation_length));
}

bool is_live_on_wire(const kelvra_mpp& store, int e) {
  return !store.edge(e).is_deleted() && store.edge_location(e).is_on_wire();
}

bool has_lost_an_end(const kelvra_mpp& store, const short_edge& edge) {
  return store.vertex(edge.a).is_deleted() || store.vertex(edge.b).is_deleted();
}

vx_vector<short_edge> list_short_edges(const kelvra_mpp& store, double limit2) {
  vx_vector<short_edge> edges;
  vx_edge_hash listed;
  const auto consider = [&](int a, int b) {
    const double length2 = distance2(store.xyz(a), store.xyz(b));
    if (length2 <= limit2 && listed.add({a, b})) edges.push_back({a, b, length2});
  };
  for (const kelvra_mpp_element& element : store.elements) {
    if (element.is_deleted()) continue;
    for (int k = 0; k < element.vertex_count; ++k) consider(element.v[k], element.v[element.next(k)]);
  }
  for (int e = 1; e <= store.edge_count(); ++e) {
    if (is_live_on_wire(store, e)) consider(store.edge(e).ends[0], store.edge(e).ends[1]);
  }
  return edges;
}

// A collapse moves no vertex, so the length is still the one listed.
vx_status collapse_short_edge(kelvra_mpp& store, const short_edge& edge, const cycle& now, tally& outcome) {
  if (has_lost_an_end(store, edge)) return VX_OK;
  const bool on_wire = !kelvra_mpp_vertices_share_element(store, edge.a, edge.b);
  const auto is_the_wire_edge = [&](int e) { return is_live_on_wire(store, e) && store.edge(e).joins(edge.a, edge.b); };
  if (on_wire && std::ranges::none_of(store.edge_hash.row(edge.a), is_the_wire_edge)) return VX_OK;

  bool done = false;
  if (geometry_allows(store, edge.a, edge.b)) {
    const bool is_nano = edge.length2 < vx_square(store.tiny_edge_length);
    if (!is_nano && !(store.has(option::optimise_tiny_edges) && (now.is_first || !now.strict))) return VX_OK;
    const kelvra_mpp_collapse_rules rules = rules_of(store, is_nano ? now.quality_factor : kImprovement, now.strict);
    VX_TRY(on_wire ? kelvra_mpp_merge_wire_vertices(store, edge.a, edge.b, now.strict, done)
                   : kelvra_mpp_collapse_with_twins(store, edge.a, edge.b, rules, done));
  }
  outcome.count(done);
  return VX_OK;
}

vx_status remove_short_edges(kelvra_mpp& store, const cycle& now, int& refused, bool& made_grid) {
  vx_vector<short_edge> edges = list_short_edges(store, tiny_length2(store));
  if (!edges.empty()) made_grid = ensure_grid(store) || made_grid;
  tally sweep;
  do {
    std::erase_if(edges, [&](const short_edge& edge) { return has_lost_an_end(store, edge); });
    kelvra_mpp_statistic(store, "small_edges.candidat.count", vx_count(edges));
    kelvra_mpp_statistic(store, "face.count", store.element_count());
    vx_heapsort_ascending(edges, [](const short_edge& edge) { return edge.length2; });
    sweep = {};
    for (const short_edge& edge : edges) VX_TRY(collapse_short_edge(store, edge, now, sweep));
    refused += sweep.refused;
  } while (sweep.collapsed > 0);
  return VX_OK;
}

// ---- Slivers

// The worst first.
vx_vector<int> list_slivers(const kelvra_mpp& store) {
  vx_vector<int> slivers;
  for (int t = 1; t <= store.element_count(); ++t) {
    if (!store.element(t).is_deleted() && store.element(t).quality <= store.inverse_aspect_ratio) slivers.push_back(t);
  }
  vx_heapsort_ascending(slivers, [&](int t) { return store.element(t).quality; });
  return slivers;
}

// Tries the neighbours of v in every element but `skipped`, until one takes it or the geometry objects to one.
vx_status kelvra_mpp_collapse_vertex_onto_neighbour(kelvra_mpp& store, int v, int skipped, double quality_factor,
                                                    bool& done, double most_deviation) {
  // Unforced, sliver removal runs only in the strict cycles, and this collapse keeps to their rules as the others do:
  // the vertices of the CAD's topology stay, and the normals turn only slightly.
  const bool forced = store.has(option::remove_slivers);
  kelvra_mpp_collapse_rules rules = rules_of(store, quality_factor, !forced);
  rules.either_way = false;
  rules.allow_fixed = forced;
  rules.most_deviation = most_deviation;
  for (const int t : store.ball(v)) {
    if (t == skipped) continue;
    const kelvra_mpp_element& element = store.element(t);
    const int k = element.corner_of(v);
    for (const int neighbour : {element.v[element.next(k)], element.v[element.previous(k)]}) {
      if (!geometry_allows(store, v, neighbour)) return VX_OK;
      VX_TRY(kelvra_mpp_collapse_with_twins(store, v, neighbour, rules, done));
      if (done) return VX_OK;
    }
  }
  return VX_OK;
}

// A first run tries the shortest side only.
vx_status collapse_sliver(kelvra_mpp& store, int t, const cycle& now, bool first_run, bool& done) {
  const kelvra_mpp_element element = store.element(t);
  const auto corner_after = [&](int side) { return element.v[element.next(element.next(side))]; };
  const int shortest = kelvra_mpp_shortest_side(store, t);
  const int a = element.v[shortest];

  kelvra_mpp_collapse_rules rules = rules_of(store, now.quality_factor, now.strict);
  rules.allow_fixed = store.has(option::remove_slivers);
  rules.most_deviation = distance(store.xyz(a), store.xyz(element.v[element.next(shortest)]));
  const auto collapse_onto = [&](int b) {
    return geometry_allows(store, a, b) ? kelvra_mpp_collapse_with_twins(store, a, b, rules, done) : VX_OK;
  };

  VX_TRY(collapse_onto(element.v[element.next(shortest)]));
  if (done || first_run) return VX_OK;
  if (element.is_triangle() && store.has(option::remove_slivers)) return collapse_onto(corner_after(shortest));
  const int blunt_corner = corner_after(kelvra_mpp_longest_side(store, t));
  return kelvra_mpp_collapse_vertex_onto_neighbour(store, blunt_corner, t, now.quality_factor, done,
                                                   rules.most_deviation);
}

// `refused` counts the slivers that resisted the last sweep.
vx_status remove_slivers(kelvra_mpp& store, const cycle& now, bool first_run, int& refused, bool& made_grid) {
  tally sweep;
  do {
    sweep = {};
    for (const int t : list_slivers(store)) {
      if (store.element(t).is_deleted() || !(store.element(t).quality < store.inverse_aspect_ratio)) continue;
      made_grid = ensure_grid(store) || made_grid;
      bool done = false;
      VX_TRY(collapse_sliver(store, t, now, first_run, done));
      sweep.count(done);
    }
  } while (sweep.collapsed > 0);
  refused = sweep.refused;
  return VX_OK;
}

}  // namespace

vx_status kelvra_mpp_suppress_slivers(kelvra_mpp& store, bool first_run, bool& repeat) {
  int refused_edges = 0, refused_slivers = 0;
  // Each cycle asks less of the quality. The last asks nothing, and treats only what the host wants removed.
  cycle now = {.quality_factor = 1, .strict = true, .is_first = true};
  bool made_grid = false;
  const vx_status status = [&] {
    while (true) {
      if (now.strict || store.flags_a.any(option::remove_tiny_edges, option::optimise_tiny_edges)) {
        VX_TRY(remove_short_edges(store, now, refused_edges, made_grid));
      }
      if (now.strict || store.has(option::remove_slivers)) {
        VX_TRY(remove_slivers(store, now, first_run, refused_slivers, made_grid));
      }
      if (refused_edges + refused_slivers == 0 || !now.strict) return VX_OK;

      const double factor = now.quality_factor - kFactorStep;
      now = {.quality_factor = std::max(factor, 0.0), .strict = factor > 0};
    }
  }();
  if (made_grid) store.element_grid.reset();
  VX_TRY(status);
  repeat = refused_slivers != 0;
  return VX_OK;
}

int kelvra_mpp_count_tiny_edges(const kelvra_mpp& store) {
  const double limit2 = vx_square(store.tiny_edge_length);
  const vx_vector<short_edge> edges = list_short_edges(store, limit2);
  return static_cast<int>(std::ranges::count_if(edges, [&](const short_edge& edge) { return edge.length2 < limit2; }));
}
