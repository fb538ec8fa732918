/*
 * Works out from a store's edges and elements what meets at each vertex, which sides are
 * boundaries or pinches, and which records are periodic images of one another.
 * kelvra_mpp_rebuild_topology drives the steps, and a flag for each lets it skip what is already
 * done. Incidence comes first, because the classification of sides reads its hashes. Incidence and
 * classification set their flags last, so an early return leaves them to be done again.
 */
#include <algorithm>

#include "postprocess/store.h"
#include "postprocess/store/measures.h"
#include "postprocess/store/messages.h"
#include "postprocess/store/parallel.h"
#include "util/clock.h"

namespace {

// Linking a large mesh's elements to their corners takes long enough for the host to be asked between blocks of them.
constexpr int kLinksPerPoll = 1 << 16;

// The other end of every element side that joins `a` to a higher vertex, once per element, sorted.
void collect_higher_neighbours(const kelvra_mpp& store, int a, vx_vector<int>& neighbours) {
  // Taking only higher ends makes a side turn up at its lower vertex alone, so it is not counted
  // from both ends. Sorting puts equal ends next to each other, which both callers rely on.
  neighbours.clear();
  for (const int t : store.ball(a)) {
    const kelvra_mpp_element& element = store.element(t);
    const int k = element.corner_of(a);
    for (const int b : {element.v[element.next(k)], element.v[element.previous(k)]}) {
      if (b > a) neighbours.push_back(b);
    }
  }
  std::ranges::sort(neighbours);
}

// Whether each of those sides belongs to exactly two elements.
bool come_in_pairs(const vx_vector<int>& neighbours) {
  // Sorted ends 5 5 7 7 pass. 5 5 7 fails on its odd length, and 5 5 5 5 fails at the second pair,
  // whose 5 equals the one before it: that side has four elements.
  if (neighbours.size() % 2 != 0) return false;
  for (size_t i = 0; i < neighbours.size(); i += 2) {
    if (neighbours[i] != neighbours[i + 1] || (i > 0 && neighbours[i] == neighbours[i - 1])) return false;
  }
  return true;
}

// By vertex, whether it starts a side that may be a boundary or a pinch. Few do.
vx_status find_notable_vertices(const kelvra_mpp& store, vx_vector<char>& notable) {
  notable.assign(store.vertex_count() + 1, false);
  return kelvra_mpp_for_each_in_parallel_polled(
      store, store.vertex_count(), [&, neighbours = vx_vector<int>()](int a) mutable {
        if (store.vertex(a).is_deleted()) return;
        collect_higher_neighbours(store, a, neighbours);
        // An edge record makes the vertex notable by itself, since the edge's face count matters
        // even where two elements meet. A vertex left out has no edge and only sides of two
        // elements, for which classify_side would do nothing.
        notable[a] = store.edge_hash.row(a).size() != 0 || !come_in_pairs(neighbours);
      });
}

// Two CAD edges may run between the same two vertices; the later one stands for the side.
int newest_edge_joining(const kelvra_mpp& store, int a, int b) {
  int newest = 0;
  for (const int e : store.edge_hash.row(a)) {
    if (!store.edge(e).is_deleted() && store.edge(e).joins(a, b)) newest = std::max(newest, e);
  }
  return newest;
}

// A side on a CAD edge with more elements than the edge has faces is a pinch too: the pinch removal parts it.
void classify_side(kelvra_mpp& store, int a, int b, int element_count) {
  // One element on a free edge marks that edge as a boundary, while one element on a side without
  // an edge counts as a pinch. Two elements change nothing unless the edge has fewer than two
  // faces.
  const int e = newest_edge_joining(store, a, b);
  if (e != 0 && element_count > store.edge_location(e).face_count) ++store.pinch_count;
  if (element_count == 2) return;
  if (e != 0 && store.edge(e).status == kelvra_mpp_status::free) {
    store.edge(e).flags.set(kelvra_mpp_edge_flag::boundary);
  } else {
    ++store.pinch_count;
  }
}

// Say ids 2, 5 and 9 share a periodic id. 2 becomes the representative and lists itself, 5 is tied
// both ways to 2, then 9 to 2 and 5, so each row ends up with the whole group, its own id
// included.
template <class Record>
void relate_periodic_images(const vx_vector<Record>& records, kelvra_mpp_relation& images) {
  images.clear();
  vx_int_map representatives;
  for (int id = 1; id <= vx_count(records); ++id) {
    const Record& record = records[id - 1];
    if (record.is_deleted() || record.periodic_id == 0) continue;
    const int representative = representatives.value(representatives.insert(record.periodic_id, id));
    const kelvra_mpp_row known = images.row(representative);
    for (const int image : known) {
      images.insert(image, id);
      images.insert(id, image);
    }
    images.insert(id, id);
  }
}

template <class Record>
bool has_imposed(const vx_vector<Record>& records) {
  return std::ranges::any_of(
      records, [](const Record& record) { return !record.is_deleted() && kelvra_mpp_is_imposed(record.status); });
}

// The second flag tells a store with nothing imposed from one that has not been scanned yet.
void scan_statuses(kelvra_mpp& store) {
  store.flags_b.assign(kelvra_mpp_state::has_imposed_entities, has_imposed(store.edges) || has_imposed(store.vertices));
  store.flags_b.set(kelvra_mpp_state::statuses_scanned);
}

vx_status run_timed(kelvra_mpp& store, vx_status (*step)(kelvra_mpp&), const char* text) {
  const double start = vx_wall_clock();
  VX_TRY(step(store));
  kelvra_mpp_log_time(store, vx_wall_clock() - start, text);
  return VX_OK;
}

}  // namespace

// Only adds: entries of an edge deleted later stay in the rows, so readers such as
// newest_edge_joining test what they find.
void kelvra_mpp_link_edge(kelvra_mpp& store, int e) {
  for (const int v : store.edge(e).ends) store.edge_hash.insert(v, e);
}

void kelvra_mpp_link_element(kelvra_mpp& store, int t) {
  for (const int v : store.element(t).corners()) store.ball_hash.insert(v, t);
}

vx_status kelvra_mpp_build_incidence(kelvra_mpp& store) {
  store.edge_hash.clear();
  store.ball_hash.clear();
  store.ball_hash.reserve(store.vertex_count());
  VX_TRY(kelvra_mpp_poll(store));
  for (int e = 1; e <= store.edge_count(); ++e) {
    if (e % kLinksPerPoll == 0) VX_TRY(kelvra_mpp_poll(store));
    if (!store.edge(e).is_deleted()) kelvra_mpp_link_edge(store, e);
  }
  for (int t = 1; t <= store.element_count(); ++t) {
    if (t % kLinksPerPoll == 0) VX_TRY(kelvra_mpp_poll(store));
    if (!store.element(t).is_deleted()) kelvra_mpp_link_element(store, t);
  }
  store.flags_a.set(kelvra_mpp_option::relations_built);
  return VX_OK;
}

vx_status kelvra_mpp_classify_edges(kelvra_mpp& store) {
  // Statuses have to be settled before the sides are looked at, because classify_side takes only a
  // free edge for a boundary.
  if (!store.has(kelvra_mpp_option::respect_required)) {
    for (kelvra_mpp_edge& edge : store.edges) edge.status = kelvra_mpp_status::free;
  }

  store.pinch_count = 0;
  vx_vector<char> notable;
  VX_TRY(find_notable_vertices(store, notable));
  vx_vector<int> neighbours;
  // This pass runs in sequence, as classify_side writes the shared pinch count. Sorted ends 4 4 9
  // give two calls: one for the side to 4 with two elements, one for the side to 9 with one.
  for (int a = 1; a <= store.vertex_count(); ++a) {
    if (!notable[a]) continue;
    collect_higher_neighbours(store, a, neighbours);
    for (auto first = neighbours.begin(); first != neighbours.end();) {
      const auto last = std::find_if(first, neighbours.end(), [&](int b) { return b != *first; });
      classify_side(store, a, *first, static_cast<int>(last - first));
      first = last;
    }
  }
  store.flags_a.set(kelvra_mpp_option::sides_classified);
  return VX_OK;
}

void kelvra_mpp_build_periodic_relations(kelvra_mpp& store) {
  relate_periodic_images(store.vertices, store.periodic_vertex_pairs);
  relate_periodic_images(store.edges, store.periodic_edge_pairs);
  relate_periodic_images(store.elements, store.periodic_element_pairs);
  const bool none =
      store.periodic_vertex_pairs.empty() && store.periodic_edge_pairs.empty() && store.periodic_element_pairs.empty();
  // Both flags follow the result, so a store without periodic records goes through this scan again
  // at the next rebuild.
  store.flags_b.assign({kelvra_mpp_state::has_periodic_relations, kelvra_mpp_state::periodic_relations_computed},
                       !none);
}

vx_status kelvra_mpp_rebuild_topology(kelvra_mpp& store) {
  // This count tells the locations present now from those appended later. It is retaken on each
  // call, whatever the flags say.
  for (kelvra_mpp_element& element : store.elements) element.built_location_count = element.locations.size();
  for (kelvra_mpp_edge& edge : store.edges) edge.built_location_count = edge.locations.size();
  VX_TRY(kelvra_mpp_poll(store));

  // Each step over a large mesh takes long enough for the host to be asked after it.
  if (!store.has(kelvra_mpp_option::relations_built)) {
    const double start = vx_wall_clock();
    VX_TRY(kelvra_mpp_build_incidence(store));
    kelvra_mpp_log_time(store, vx_wall_clock() - start, "MPP computing neighbour time\n");
    VX_TRY(kelvra_mpp_poll(store));
  }
  if (!store.has(kelvra_mpp_option::sides_classified)) {
    VX_TRY(run_timed(store, kelvra_mpp_classify_edges, "MPP computing edges time\n"));
    VX_TRY(kelvra_mpp_poll(store));
  }
  if (!store.has(kelvra_mpp_option::qualities_computed)) {
    kelvra_mpp_compute_qualities(store);
    VX_TRY(kelvra_mpp_poll(store));
  }
  if (!store.has(kelvra_mpp_state::statuses_scanned)) scan_statuses(store);
  if (!store.has(kelvra_mpp_state::periodic_relations_computed)) kelvra_mpp_build_periodic_relations(store);
  if (!store.has(kelvra_mpp_state::box_computed)) kelvra_mpp_compute_box(store);
  return VX_OK;
}

void kelvra_mpp_reset_stamps(kelvra_mpp& store) {
  store.stamp = 1;
  for (kelvra_mpp_element& element : store.elements) element.stamp = store.stamp;
  for (kelvra_mpp_edge& edge : store.edges) edge.stamp = store.stamp;
}

// Marks elements that touch a live edge even at a single vertex, and needs the ball table to be
// built. The mark stands out only where element stamps have fallen behind store.stamp; right after
// kelvra_mpp_reset_stamps they are equal anyway.
void kelvra_mpp_stamp_feature_elements(kelvra_mpp& store) {
  for (const kelvra_mpp_edge& edge : store.edges) {
    if (edge.is_deleted()) continue;
    for (const int v : edge.ends) {
      for (const int t : store.ball_hash.row(v)) store.element(t).stamp = store.stamp;
    }
  }
}
