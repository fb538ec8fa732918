// Sides that more than two elements share, and the splits that part those elements.
#include <algorithm>
#include <optional>

#include "postprocess/cad/split.h"
#include "postprocess/passes/passes.h"
#include "postprocess/store/messages.h"
#include "util/cad_access.h"

namespace {

constexpr int kScans = 3;
constexpr int kSplitsPerPinch = 50;
constexpr kelvra_mpp_target kMiddle = {.ratio = 0.5, .tolerance = 0.2};
// Each walk over a large mesh takes long enough for the host to be asked between blocks of elements.
constexpr int kElementsPerPoll = 1 << 14;

struct crowded_side {
  int a = 0, b = 0;
  kelvra_mpp_id_list<6> elements;  // even ids first, then odd ones, each ascending: the order in which they are tried
};

// Side k of element t, if it is crowded and t is the lowest of its elements: a walk over the mesh meets it once.
std::optional<crowded_side> crowded_side_of(const kelvra_mpp& store, int t, int k) {
  const kelvra_mpp_element& element = store.element(t);
  if (element.is_deleted()) return std::nullopt;
  crowded_side side = {element.v[k], element.v[element.next(k)], {}};
  for (const int u : store.ball_hash.row(side.a)) {
    if (!store.element(u).is_deleted() && store.element(u).side_of(side.a, side.b) >= 0) side.elements.push_back(u);
  }
  if (side.elements.size() <= 2 || std::ranges::min(side.elements) != t) return std::nullopt;
  std::ranges::sort(side.elements, {}, [](int u) { return std::pair(u % 2, u); });
  return side;
}

vx_status find_crowded_sides(const kelvra_mpp& store, vx_vector<crowded_side>& sides) {
  sides.clear();
  for (int t = 1; t <= store.element_count(); ++t) {
    if (t % kElementsPerPoll == 0) VX_TRY(kelvra_mpp_poll(store));
    for (int k = 0; k < store.element(t).vertex_count; ++k) {
      if (std::optional<crowded_side> side = crowded_side_of(store, t, k)) sides.push_back(std::move(*side));
    }
  }
  return VX_OK;
}

bool has_periodic_twins(const kelvra_mpp& store, int t) {
  return store.has(kelvra_mpp_state::has_periodic_relations) && !store.periodic_element_pairs.row(t).empty();
}

// The new vertex, or 0. A split that fails leaves its pinch to the other elements.
int split_in(kelvra_mpp& store, int t, const crowded_side& side, bool face_only) {
  kelvra_mpp_split_result result;
  vx_tolerate(kelvra_mpp_cad_split_edge(store, t, side.a, side.b, {.target = kMiddle, .face_only = face_only}, result));
  return result.vertex;
}

// ---- Sides inside faces

bool is_inner_side(const kelvra_mpp& store, const crowded_side& side) {
  return !kelvra_mpp_edge_has_status(store, side.a, side.b, kelvra_mpp_status::free);
}

// Whether both elements still hold the side, at the same place on the same face.
bool meet_on_face(const kelvra_mpp& store, int t, int u, const crowded_side& side) {
  return std::ranges::all_of(std::array{side.a, side.b}, [&](int v) {
    const int location = kelvra_mpp_corner_location(store, t, v);
    return location != kelvra_mpp_no_location && location == kelvra_mpp_corner_location(store, u, v);
  });
}

// Gives each sheet through the side a vertex of its own there, at the price of its quadrangles.
// Tells whether a split was tried.
bool part_sheets(kelvra_mpp& store, const crowded_side& side) {
  bool tried = false, parted = false;
  for (int i = 0; i < side.elements.size(); ++i) {
    const int t = side.elements[i];
    if (has_periodic_twins(store, t)) continue;
    for (int j = i + 1; j < side.elements.size(); ++j) {
      if (!meet_on_face(store, t, side.elements[j], side)) continue;
      tried = true;
      parted |= split_in(store, t, side, false) != 0;
    }
  }
  store.pinch_correction_count += parted;
  return tried;
}

// ---- Any side

bool borders_face_of(const kelvra_mpp& store, int e, int t) {
  const kelvra_mpp_face_info* const info = store.face_info(t);
  return info && std::ranges::any_of(store.edge(e).locations, [&](int id) {
           const kelvra_mpp_edge_location& location = store.edge_locations[id];
           return location.is_on_edge() && vx_get(vornix_cad_edge_get_face, location.cad_edge()) == info->face;
         });
}

// The edges on CAD edges that join the two ends of the side, oldest first.
kelvra_mpp_id_list<4> cad_edges_along(const kelvra_mpp& store, const crowded_side& side) {
  kelvra_mpp_id_list<4> found;
  for (const int e : store.edges_at(side.a)) {
    if (store.edge(e).joins(side.a, side.b) && store.edge_location(e).is_on_edge()) found.push_back(e);
  }
  std::ranges::sort(found);
  return found;
}

// Splits the side in the first element that has no business on it: one that no CAD edge along the side bounds, since
// splitting that inside its face alone would tear it from its neighbour across the edge. Answers the new vertex, or 0.
int split_in_intruder(kelvra_mpp& store, const crowded_side& side) {
  const kelvra_mpp_id_list<4> edges = cad_edges_along(store, side);
  if (edges.size() == 1 && store.edge_location(edges.front()).face_count == side.elements.size()) return 0;
  const auto is_bounded = [&](int t) {
    return std::ranges::any_of(edges, [&](int e) { return borders_face_of(store, e, t); });
  };
  for (const int t : side.elements) {
    if (has_periodic_twins(store, t) || is_bounded(t)) continue;
    if (const int vertex = split_in(store, t, side, true)) return vertex;
  }
  return 0;
}

// Two CAD edges that join the same two vertices with one chord each put all their faces on that side. The newest edge
// stands for the side, as in the store's classification; an older one gets a vertex on its own curve, which takes its
// faces off the side. Answers the new vertex, or 0.
int divide_older_chord(kelvra_mpp& store, const crowded_side& side) {
  const kelvra_mpp_id_list<4> edges = cad_edges_along(store, side);
  for (int i = 0; i + 1 < edges.size(); ++i) {
    for (const int t : side.elements) {
      if (has_periodic_twins(store, t) || !borders_face_of(store, edges[i], t)) continue;
      kelvra_mpp_split_result result;
      vx_tolerate(kelvra_mpp_cad_split_edge(store, t, side.a, side.b, {.target = kMiddle, .edge = edges[i]}, result));
      if (result.vertex != 0) return result.vertex;
      break;
    }
  }
  return 0;
}

// Two elements that hold a side on a CAD edge at the same places of one face meet along a chord inside the face, which
// only lies on the edge in space: round a tube thinner than its elements, a chord from one side of the seam to the
// other lands on the seam. Split inside the face, at its middle there, the chord leaves the edge. Answers the new
// vertex, or 0.
int split_chord_on_edge(kelvra_mpp& store, const crowded_side& side) {
  for (int i = 0; i < side.elements.size(); ++i) {
    const int t = side.elements[i];
    if (has_periodic_twins(store, t)) continue;
    for (int j = i + 1; j < side.elements.size(); ++j) {
      if (!meet_on_face(store, t, side.elements[j], side)) continue;
      if (const int vertex = split_in(store, t, side, true)) return vertex;
    }
  }
  return 0;
}

int part_side(kelvra_mpp& store, const crowded_side& side) {
  for (int (*part)(kelvra_mpp&, const crowded_side&) : {split_chord_on_edge, divide_older_chord, split_in_intruder}) {
    if (const int vertex = part(store, side)) return vertex;
  }
  return 0;
}

// Only the sides on CAD edges: those inside faces are the sheets' business.
int part_side_on_cad_edge(kelvra_mpp& store, const crowded_side& side) {
  return kelvra_mpp_find_edge(store, side.a, side.b) != 0 ? part_side(store, side) : 0;
}

// Corrects the first pinch that it can among the sides of element t. Answers the new vertex, or 0.
int correct_pinch_of(kelvra_mpp& store, int t, int (*part)(kelvra_mpp&, const crowded_side&)) {
  for (int k = 0; k < store.element(t).vertex_count; ++k) {
    const std::optional<crowded_side> side = crowded_side_of(store, t, k);
    const int vertex = side ? part(store, *side) : 0;
    if (vertex == 0) continue;
    store.protected_pairs.insert({side->a, vertex});
    store.protected_pairs.insert({side->b, vertex});
    store.protected_vertices.insert(vertex);
    ++store.pinch_correction_count;
    return vertex;
  }
  return 0;
}

// Answers the lowest element that has not been looked at since its surroundings last changed. The others hold no pinch
// that a split would correct, so this comes to the same as starting from the first element after every split.
class suspect_queue {
 public:
  explicit suspect_queue(const kelvra_mpp& store) : store_(store) {}

  // 0 when there is none left.
  int pop() {
    if (again_.empty()) return swept_ < store_.element_count() ? ++swept_ : 0;
    const int t = again_.back();
    again_.pop_back();
    return t;
  }

  void push_surroundings(int new_vertex) {
    for (const int changed : store_.ball(new_vertex)) {
      for (const int v : store_.element(changed).corners()) {
        for (const int t : store_.ball(v)) push(t);
      }
    }
  }

 private:
  void push(int t) {
    const auto place = std::ranges::lower_bound(again_, t, std::ranges::greater());
    if (t <= swept_ && (place == again_.end() || *place != t)) again_.insert(place, t);
  }

  const kelvra_mpp& store_;
  int swept_ = 0;
  vx_vector<int> again_;  // descending, and none above `swept_`
};

// At most 50 splits a pinch.
vx_status correct_pinches(kelvra_mpp& store, int (*part)(kelvra_mpp&, const crowded_side&)) {
  int64_t budget = int64_t{kSplitsPerPinch} * store.pinch_count;
  suspect_queue suspects(store);
  int looked_at = 0;
  for (int t = suspects.pop(); t != 0 && budget > 0; t = suspects.pop()) {
    if (++looked_at % kElementsPerPoll == 0) VX_TRY(kelvra_mpp_poll(store));
    const int vertex = correct_pinch_of(store, t, part);
    if (vertex == 0) continue;
    --budget;
    suspects.push_surroundings(vertex);
  }
  return VX_OK;
}

}  // namespace

// A side on a CAD edge that holds more elements than the edge has faces is parted as well, as with manifoldness
// preserved: a closed solid must give a closed manifold mesh. A side that is already sound is not touched.
vx_status kelvra_mpp_remove_pinches(kelvra_mpp& store) {
  bool tried = true;
  vx_vector<crowded_side> sides;
  for (int scan = 0; scan < kScans && std::exchange(tried, false); ++scan) {
    VX_TRY(find_crowded_sides(store, sides));
    for (const crowded_side& side : sides) {
      if (is_inner_side(store, side)) tried |= part_sheets(store, side);
    }
  }
  return correct_pinches(store, part_side_on_cad_edge);
}

vx_status kelvra_mpp_remove_pinches_manifold(kelvra_mpp& store) { return correct_pinches(store, part_side); }
