// Makes curved elements valid by moving their nodes within the CAD face.
#include <algorithm>

#include "postprocess/quadratic/nodes.h"
#include "postprocess/quadratic/periodic_nodes.h"
#include "postprocess/quadratic/quadratic.h"
#include "postprocess/quadratic/sampling.h"
#include "postprocess/store/jacobian.h"
#include "postprocess/store/messages.h"
#include "util/cad_access.h"

namespace {

using worklist = kelvra_mpp_jacobian_worklist;

constexpr int kMaxIterations = 11;
constexpr int kIterationsBeforeStalling = 10;
constexpr int kFirstSamplingFactor = 2, kMaxSamplingFactor = 10;
constexpr double kFirstWeight = 0.1;
// A search for a node's place samples the face many times over.
constexpr int kRelocationsPerPoll = 16;

// The more often a node was tried, the further from the middle of its side it may go, and the finer the search.
constexpr struct {
  int min_attempts;
  double weight;
  int sampling_increase;
} kEscalations[] = {{8, 0.4, 2}, {5, 0.3, 0}, {3, 0.2, 0}};

// The steps of a grid, by the squared size of the sampled triangle over that of the node's side.
constexpr struct {
  double above;
  int steps;
} kResolutions[] = {{0.64, 14}, {0.36, 8}, {0.0625, 6}};
constexpr int kCoarsestResolution = 4;

constexpr double kMiddleRatio = 0.5;
// The measure of a place with which the element is no longer invalid at the corner.
constexpr double kMended = 1;

// For each side by which the walk enters a triangle, the corners opposite the two exits; the first wins a tie.
constexpr int kExitCorners[3][2] = {{1, 0}, {1, 2}, {0, 2}};

// A node of an invalid element, on one of the two sides at the faulty corner.
struct suspect {
  int element;
  int corner;  // from 1, as verdicts count
  int side;
  int node;
  vx_pair ends;  // the corner, then the far end of the side
};

// A node on a CAD edge must stay there. Of two free ones, that which was tried less often.
std::optional<suspect> kelvra_mpp_quadratic_choose_node(const kelvra_mpp& store, const worklist& work, int t,
                                                        int corner) {
  const kelvra_mpp_element& element = store.element(t);
  const int k = corner - 1, before = element.previous(k);
  const suspect ahead = {t, corner, k, element.mid[k], {element.v[k], element.v[element.next(k)]}};
  const suspect behind = {t, corner, before, element.mid[before], {element.v[k], element.v[before]}};
  const auto is_held = [&](const suspect& s) { return kelvra_mpp_find_edge(store, s.ends.a, s.ends.b) != 0; };

  if (is_held(ahead)) return is_held(behind) ? std::nullopt : std::optional(behind);
  if (is_held(behind)) return ahead;
  return work.correction_counts[behind.node] < work.correction_counts[ahead.node] ? behind : ahead;
}

std::optional<vec2> node_uv(const kelvra_mpp& store, const suspect& moving) {
  for (const int id : store.vertex(moving.node).locations) {
    const kelvra_mpp_vertex_location& location = store.vertex_locations[id];
    if (location.entity == store.face_info(moving.element)->face || location.is_off_cad()) return location.param;
  }
  return std::nullopt;
}

struct candidate {
  const kelvra_mpp_sample* sample = nullptr;
  bool is_centred = false;  // about as far from both ends of the side
  double measure = 0;
  double shift2 = vx_infinity;  // from the node's present place, in (u, v)

  bool mends() const { return measure == kMended; }
  bool beats(const candidate& other) const {
    if (is_centred != other.is_centred) return is_centred;
    return measure > other.measure || (measure == other.measure && shift2 < other.shift2);
  }
};

// The search for a node's new place. It starts across the node's side, walks over the face along the points that are
// equally far from the ends of that side, and at the border looks between the last triangle and the CAD edge.
class place_search {
 public:
  enum class outcome { walking, found, failed, no_neighbour };

  place_search(const kelvra_mpp& store, worklist& work, const suspect& moving, vec2 origin)
      : store_(store),
        work_(work),
        moving_(moving),
        origin_(origin),
        shape_(store, moving.element),
        gate_(moving.ends) {}

  vx_status run() {
    for (int left = moving_.element; outcome_ == outcome::walking;) {
      left = element_beyond_gate(left);
      if (left == 0) return search_band();
      VX_TRY(cross_element(left));
    }
    return VX_OK;
  }

  outcome result() const { return outcome_; }
  // What was found, in which element, and on which grid.
  const kelvra_mpp_node_move& move() const { return move_; }
  int host() const { return host_; }
  kelvra_mpp_sample_grid grid() const { return grid_; }

 private:
  int element_beyond_gate(int left) const {
    for (const int t : store_.ball(gate_.a)) {
      const bool on_same_face = store_.face_info(t) == store_.face_info(moving_.element);
      if (t != left && on_same_face && store_.element(t).has_corner(gate_.b)) return t;
    }
    return 0;
  }

  // The halves of a quadrangle have the corners 0, 1, 2 and 0, 2, 3.
  vx_status cross_element(int t) {
    const kelvra_mpp_element& element = store_.element(t);
    if (element.is_triangle()) return cross_location(t, element.locations[0]);

    const auto gate_has = [&](int k) { return element.v[k] == gate_.a || element.v[k] == gate_.b; };
    if (!gate_has(3) && !gate_has(1)) return conclude(outcome::failed);
    const int first = gate_has(3) ? 1 : 0;
    VX_TRY(cross_location(t, element.locations[first]));
    return outcome_ == outcome::walking ? cross_location(t, element.locations[1 - first]) : VX_OK;
  }

  vx_status cross_location(int t, int id) {
    if (!visited_.add(id)) return conclude(outcome::failed);
    const kelvra_mpp_element_location& location = store_.element_locations[id];
    const int entry = side_at_gate(location);
    if (entry < 0) return VX_OK;

    host_ = t;
    last_location_ = id;
    VX_TRY(choose_grid(location));
    samples_ = &work_.samples.samples(store_, id, grid_);
    if (const candidate best = best_candidate(); best.mends() && best.is_centred) return accept(best);

    exit_side_ = exit_side(entry);
    gate_ = kelvra_mpp_side_owners(store_, location, exit_side_);
    return VX_OK;
  }

  vx_status search_band() {
    if (host_ == 0) return conclude(outcome::no_neighbour);
    if (store_.element_locations[last_location_].side_deviations[exit_side_] == 0) return conclude(outcome::failed);

    band_.clear();
    samples_ = &band_;
    grid_.with_bands = true;
    const vx_status status =
        kelvra_mpp_sample_edge_band(store_, last_location_, exit_side_, grid_.band_resolution(), band_);
    vx_tolerate(status);
    const candidate best = status == VX_OK ? best_candidate() : candidate{};
    return best.mends() ? accept(best) : conclude(outcome::failed);
  }

  int side_at_gate(const kelvra_mpp_element_location& location) const {
    for (int side = 0; side < 3; ++side) {
      if (kelvra_mpp_side_owners(store_, location, side).sorted() == gate_.sorted()) return side;
    }
    return -1;
  }

  // The side to which the centred samples come nearest.
  int exit_side(int entry) const {
    vec3 least_weights = vec3::filled(1);
    for (const kelvra_mpp_sample& sample : *samples_) {
      if (is_centred(sample.xyz)) least_weights = lower(least_weights, *sample.weights);
    }
    const auto [preferred, other] = kExitCorners[entry];
    return ((least_weights[preferred] <= least_weights[other] ? preferred : other) + 1) % 3;
  }

  vx_status choose_grid(const kelvra_mpp_element_location& location) {
    std::array<vec3, 3> p;
    for (int k = 0; k < 3; ++k) {
      VX_TRY(vx_surface_point(location.face_info->face, store_.uv(location.corner_locations[k]), p[k]));
    }
    grid_.first = steps_for(std::min(distance2(p[0], p[1]), distance2(p[0], p[2])));
    grid_.second = steps_for(std::min(distance2(p[0], p[1]), distance2(p[1], p[2])));
    return VX_OK;
  }

  int steps_for(double size2) const {
    const double side2 = distance2(store_.xyz(moving_.ends.a), store_.xyz(moving_.ends.b));
    for (const auto [above, steps] : kResolutions) {
      if (size2 > above * side2) return steps * work_.sampling_factor;
    }
    return kCoarsestResolution * work_.sampling_factor;
  }

  bool is_centred(vec3 point) const {
    const double near2 = distance2(store_.xyz(moving_.ends.a), point);
    const double ratio = near2 / (near2 + distance2(store_.xyz(moving_.ends.b), point));
    return (1 - work_.weight) * kMiddleRatio <= ratio && ratio <= (1 + work_.weight) * kMiddleRatio;
  }

  // Far from a short side every point is centred, and one that mends this element would ruin the others.
  bool is_within_reach(vec3 point) const {
    const vec3 a = store_.xyz(moving_.ends.a), b = store_.xyz(moving_.ends.b);
    return distance2(point, midpoint(a, b)) <= distance2(a, b);
  }

  double measure_at(vec3 point) {
    shape_.nodes[moving_.side] = point;
    const kelvra_mpp_jacobian verdict = shape_.verdict(store_);
    return verdict.code == moving_.corner ? verdict.value : kMended;
  }

  candidate best_candidate() {
    candidate best;
    for (const kelvra_mpp_sample& sample : *samples_) {
      const bool centred = is_centred(sample.xyz);
      if ((best.sample && !centred) || !is_within_reach(sample.xyz)) continue;
      const candidate next = {&sample, centred, measure_at(sample.xyz), distance2(sample.uv, origin_)};
      if (!best.sample || next.beats(best)) best = next;
    }
    return best;
  }

  vx_status accept(const candidate& best) {
    move_ = {moving_.element, moving_.side, best.sample->uv, best.sample->xyz};
    return conclude(outcome::found);
  }

  vx_status conclude(outcome result) {
    outcome_ = result;
    return VX_OK;
  }

  const kelvra_mpp& store_;
  worklist& work_;
  const suspect moving_;
  const vec2 origin_;
  kelvra_mpp_curved_shape shape_;

  vx_pair gate_;  // the side that the walk is about to cross
  vx_int_set visited_;
  kelvra_mpp_samples band_;
  const kelvra_mpp_samples* samples_ = &band_;  // those of the last triangle, or of the band
  kelvra_mpp_sample_grid grid_;
  int host_ = 0, last_location_ = kelvra_mpp_no_location, exit_side_ = 0;  // of the last triangle sampled
  outcome outcome_ = outcome::walking;
  kelvra_mpp_node_move move_;
};

vx_status apply(kelvra_mpp& store, worklist& work, const kelvra_mpp_node_move& move, int& attempts) {
  const kelvra_mpp_curved_side side = kelvra_mpp_side(store.element(move.element), move.side);
  VX_TRY(kelvra_mpp_quadratic_set_node(store, side.node, move.uv, move.xyz));
  attempts = std::max(attempts, ++work.correction_counts[side.node]);
  kelvra_mpp_jacobian_worklist_queue_edge(store, work, move.element, {side.a, side.b});
  return VX_OK;
}

void escalate(worklist& work, int attempts) {
  for (const auto [min_attempts, weight, sampling_increase] : kEscalations) {
    if (attempts < min_attempts) continue;
    work.weight = weight;
    work.sampling_factor = std::min(work.sampling_factor + sampling_increase, kMaxSamplingFactor);
    return;
  }
}

// Where the pass found each node. A move that mends one element may spoil its neighbour, which later moves often mend
// in turn; what the pass leaves worse than it found is taken back.
class starting_shape {
 public:
  explicit starting_shape(const kelvra_mpp& store) : xyz_(store.vertex_count() + 1), uv_(store.vertex_count() + 1) {
    for (int v = 1; v <= store.vertex_count(); ++v) {
      const kelvra_mpp_vertex& vertex = store.vertex(v);
      xyz_[v] = vertex.xyz;
      if (vertex.locations.size() == 1) uv_[v] = store.vertex_locations[vertex.locations[0]].param;
    }
  }

  // Puts back the nodes of each element left worse, with their periodic twins, until none is. An element whose nodes
  // are all back is as it was, so this ends, at worst where the pass started.
  vx_status take_back_worsening_moves(kelvra_mpp& store) const {
    vx_vector<int> suspects;
    for (int t = 1; t <= store.element_count(); ++t) {
      if (!store.element(t).is_deleted() && has_moved_node(store, t)) suspects.push_back(t);
    }
    while (!suspects.empty()) {
      const int t = suspects.back();
      suspects.pop_back();
      if (!is_worse(store, t)) continue;
      const kelvra_mpp_element& element = store.element(t);
      if (element.is_quadrangle() && has_moved(store, element.centre)) {
        VX_TRY(kelvra_mpp_quadratic_set_node(store, element.centre, uv_[element.centre], xyz_[element.centre]));
        suspects.push_back(t);
      }
      for (int k = 0; k < element.vertex_count; ++k) {
        if (!has_moved(store, element.mid[k])) continue;
        for (const kelvra_mpp_curved_side side :
             kelvra_mpp_quadratic_periodic_edges(store, kelvra_mpp_side(element, k))) {
          VX_TRY(put_back(store, side, suspects));
        }
      }
    }
    return VX_OK;
  }

 private:
  bool has_moved(const kelvra_mpp& store, int node) const { return store.xyz(node) != xyz_[node]; }

  bool has_moved_node(const kelvra_mpp& store, int t) const {
    const kelvra_mpp_element& element = store.element(t);
    if (element.is_quadrangle() && has_moved(store, element.centre)) return true;
    return std::ranges::any_of(element.mid, [&](int node) { return node != 0 && has_moved(store, node); });
  }

  bool is_worse(const kelvra_mpp& store, int t) const {
    kelvra_mpp_curved_shape found(store, t);
    for (int k = 0; k < store.element(t).vertex_count; ++k) found.nodes[k] = xyz_[store.element(t).mid[k]];
    if (store.element(t).is_quadrangle()) found.centre = xyz_[store.element(t).centre];
    return kelvra_mpp_is_worse_jacobian(store, found.least_jacobian(store),
                                        kelvra_mpp_element_least_jacobian(store, t));
  }

  // The elements on the side are suspects again, since their node changed.
  vx_status put_back(kelvra_mpp& store, kelvra_mpp_curved_side side, vx_vector<int>& suspects) const {
    if (!has_moved(store, side.node)) return VX_OK;
    VX_TRY(kelvra_mpp_quadratic_set_node(store, side.node, uv_[side.node], xyz_[side.node]));
    for (const int t : store.ball(side.a)) {
      if (store.element(t).has_corner(side.b)) suspects.push_back(t);
    }
    return VX_OK;
  }

  vx_vector<vec3> xyz_;
  vx_vector<vec2> uv_;
};

}  // namespace

vx_status kelvra_mpp_quadratic_relocate_node(kelvra_mpp& store, worklist& work, int t, int corner, int& attempts) {
  attempts = 0;
  const std::optional<suspect> moving = corner == kelvra_mpp_jacobian::degenerate
                                            ? std::nullopt
                                            : kelvra_mpp_quadratic_choose_node(store, work, t, corner);
  if (!moving) {
    work.queue(t);
    return VX_OK;
  }

  vx_vector<kelvra_mpp_node_move> moves;
  if (const std::optional<vec2> origin = node_uv(store, *moving)) {
    place_search search(store, work, *moving, *origin);
    VX_TRY(search.run());
    if (search.result() == place_search::outcome::no_neighbour) return VX_OK;
    if (search.result() == place_search::outcome::found) {
      VX_TRY(kelvra_mpp_quadratic_relocate_twins(store, search.move(), search.host(), search.grid(), moves));
    }
  }
  for (const kelvra_mpp_node_move& move : moves) VX_TRY(apply(store, work, move, attempts));
  if (moves.empty()) {
    attempts = ++work.correction_counts[moving->node];
    work.queue(t);
  }
  return VX_OK;
}

vx_status kelvra_mpp_quadratic_iterative_pass(kelvra_mpp& store) {
  worklist work(store);
  kelvra_mpp_jacobian_worklist_fill(store, work);
  if (work.current.empty()) return VX_OK;
  kelvra_mpp_quadratic_edge_deviation(store);
  work.sampling_factor = kFirstSamplingFactor;
  work.weight = kFirstWeight;
  const starting_shape start(store);

  int attempts = 0, relocations = 0;
  kelvra_mpp_samples centre_samples;
  for (int iteration = 1; iteration <= kMaxIterations && !work.current.empty(); ++iteration) {
    VX_TRY(kelvra_mpp_poll(store));
    for (const int t : work.current) {
      const kelvra_mpp_jacobian verdict = kelvra_mpp_element_mending_verdict(store, t);
      if (verdict.is_valid() || !store.element_location(t).is_on_face() || !kelvra_mpp_nodes_may_mend(store, t)) {
        continue;
      }
      if (++relocations % kRelocationsPerPoll == 0) VX_TRY(kelvra_mpp_poll(store));
      // A quadrangle's centre was placed before its side nodes moved, and is its own to move.
      if (store.element(t).is_quadrangle()) {
        VX_TRY(kelvra_mpp_quadratic_recentre(store, t, centre_samples));
        if (kelvra_mpp_element_mending_verdict(store, t).is_valid()) continue;
      }
      VX_TRY(kelvra_mpp_quadratic_relocate_node(store, work, t, verdict.code, attempts));
    }
    if (iteration >= kIterationsBeforeStalling && work.next.size() == work.current.size()) break;
    work.start_next_round();
    escalate(work, attempts);
  }
  return start.take_back_worsening_moves(store);
}
