#include "postprocess/cad/projection.h"

#include <algorithm>
#include <optional>

#include "postprocess/intersections/element_grid.h"
#include "postprocess/intersections/vertex_move.h"
#include "postprocess/store/messages.h"
#include "util/clock.h"
#include "util/geometry.h"
#include "util/projection.h"

namespace {

using location = kelvra_mpp_vertex_location;

constexpr int kRounds = 10;
constexpr double kRelaxationBase = 0.6;
constexpr int kApproachSteps = 10;
constexpr int kCurveSearchSteps = 1000;
constexpr int kWireBisections = 11;
constexpr double kWireMoveRatio = 0.01;
constexpr int kLargeElementCount = 5000000;
// A round over the vertices of a large mesh takes long enough for the host to be asked between blocks of them.
constexpr int kVerticesPerPoll = 1 << 12;

struct counters {
  int curve_2d_projections = 0, curve_2d_searches = 0;
  int curve_3d_projections = 0, curve_3d_searches = 0;
  int curve_misses = 0;
  int surface_projections = 0, surface_misses = 0;
  int misses = 0, high_order_misses = 0;
};

constexpr struct {
  const char* key;
  int counters::*counter;
} kStatistics[] = {
    {"original_geometry.curve.2d_projection.count", &counters::curve_2d_projections},
    {"original_geometry.curve.2d_search.count", &counters::curve_2d_searches},
    {"original_geometry.curve.3d_projection.count", &counters::curve_3d_projections},
    {"original_geometry.curve.3d_search.count", &counters::curve_3d_searches},
    {"original_geometry.curve.missing_exact.count", &counters::curve_misses},
    {"original_geometry.surface.projection.count", &counters::surface_projections},
    {"original_geometry.surface.missing_exact.count", &counters::surface_misses},
    {"original_geometry.missing_exact.count", &counters::misses},
    {"original_geometry.missing_exact.high_order.count", &counters::high_order_misses},
};

// From a move that hardly changes the ball, in the first round, to one that may halve a side, in the last.
kelvra_mpp_move_limits limits_of_round(int round, bool check_intersections) {
  const double s = std::pow(kRelaxationBase, kRounds - round);
  return {0.95 - 0.75 * s, 0.95 - 0.85 * s, 0.9 - 0.4 * s, 0.001 + 0.499 * s, check_intersections};
}

// A CAD point gets no laxer with the rounds.
kelvra_mpp_move_limits limits_at_points(bool check_intersections) {
  return {0.95, 0.95, 0.9, 0.001, check_intersections};
}

struct parameter_range {
  double low = 0, high = 0;
};

// An edge of the host's, evaluated by its 3D curve or else through its face.
struct original_curve {
  const vornix_cad_edge* edge;
  const vornix_cad_face* face;
  bool in_space = true;

  std::optional<vec3> point(double t) const {
    vec2 uv;
    vec3 xyz;
    const bool found = in_space ? vornix_cad_edge_curve3d(edge, t, xyz.data()) == VX_OK
                                : vornix_cad_edge_curve(edge, t, uv.data(), nullptr, nullptr) == VX_OK &&
                                      vx_surface_point(face, uv, xyz) == VX_OK;
    return found ? std::optional(xyz) : std::nullopt;
  }

  // Walks from t towards `end` for as long as that brings `nearest` closer to x, and tells whether it ever did.
  bool walk(vec3 x, double end, double& t, vec3& nearest) const {
    const double start = t, step = (end - start) / kCurveSearchSteps;
    for (int k = 1; k < kCurveSearchSteps && step != 0; ++k) {
      const std::optional<vec3> trial = point(start + k * step);
      if (!trial) continue;
      if (!(distance2(*trial, x) < distance2(nearest, x))) break;
      nearest = *trial;
      t = start + k * step;
    }
    return t != start;
  }
};

std::optional<vec3> wire_point(const vornix_cad_wire* wire, double t) {
  vec3 xyz;
  return vornix_cad_wire_curve(wire, t, xyz.data(), nullptr, nullptr) == VX_OK ? std::optional(xyz) : std::nullopt;
}

// The other edges were made by preprocessing, and follow no curve of the host's.
bool is_projectable(const vornix_cad_edge* edge) {
  return std::ranges::all_of(std::array{VORNIX_EDGE_SMOOTH_CUT, VORNIX_EDGE_NOT_FROM_INPUT}, [&](int property) {
    int32_t value = 0;
    return vornix_cad_edge_query_property(edge, property, &value) == VX_OK && value == 0;
  });
}

bool is_exact(const location& at) { return at.flags.any(kelvra_mpp_vertex_location_flag::on_original_geometry); }

bool is_settled(const kelvra_mpp_vertex& vertex) {
  return vertex.flags.any(kelvra_mpp_vertex_flag::deleted, kelvra_mpp_vertex_flag::on_original_geometry);
}

struct round_state {
  kelvra_mpp& store;
  counters& count;
  kelvra_mpp_intersection_memo& memo;
  int number;
  kelvra_mpp_move_limits limits;
  double deadline;  // on the wall clock, for the vertices that are still to be visited
};

// One round's attempt to bring one vertex onto the original geometry. The first location that it reaches settles it;
// the others are still filled, and found exact where they coincide, but move it no more.
class vertex_projection {
 public:
  vertex_projection(const round_state& round, int v)
      : round_(round), store_(round.store), count_(round.count), memo_(round.memo), v_(v) {}

  // Curves come first: a vertex that has one is not moved for a face or a wire.
  vx_status run() {
    using enum kelvra_mpp_vertex_location_kind;
    VX_TRY(visit<&vertex_projection::onto_edge>(edge));
    VX_TRY(visit<&vertex_projection::onto_face>(face));
    VX_TRY(visit<&vertex_projection::onto_wire>(wire));
    return visit<&vertex_projection::onto_point>(point);
  }

  // The first round's look-ups and no move, for a vertex that the deadline keeps from its first visit: the tags of the
  // elements and the host's queries read the original entities and parameters.
  vx_status attach() {
    using enum kelvra_mpp_vertex_location_kind;
    VX_TRY(visit<&vertex_projection::attach_to_edge>(edge));
    VX_TRY(visit<&vertex_projection::find_original_face>(face));
    VX_TRY(visit<&vertex_projection::attach_to_wire>(wire));
    return visit<&vertex_projection::find_original_point>(point);
  }

  bool has_curve() const { return has_curve_; }

 private:
  template <auto Projection>
  vx_status visit(kelvra_mpp_vertex_location_kind kind) {
    for (const int id : store_.vertex(v_).locations) {
      if (store_.vertex_locations[id].kind == kind) VX_TRY((this->*Projection)(store_.vertex_locations[id]));
    }
    return VX_OK;
  }

  bool is_first_round() const { return round_.number == 1; }
  bool is_free() const { return !is_settled(store_.vertex(v_)); }
  vec3 position() const { return store_.xyz(v_); }

  void settle(location& at) {
    at.flags.set(kelvra_mpp_vertex_location_flag::on_original_geometry);
    store_.vertex(v_).flags.set(kelvra_mpp_vertex_flag::on_original_geometry);
  }
  void settle(location& at, int& counter) {
    settle(at);
    ++counter;
  }

  // A move that fails is a move that was refused.
  bool move(vec3 target, const kelvra_mpp_move_limits& limits) {
    bool moved = false;
    return is_free() && kelvra_mpp_intersection_move_vertex(store_, v_, target, limits, memo_, moved) == VX_OK && moved;
  }

  bool move_on_wire(vec3 target) {
    if (!kelvra_mpp_intersection_move_vertex_bounded(store_, v_, target, kWireMoveRatio)) return false;
    memo_.note_move_without_normals();
    return true;
  }

  // Goes as many tenths of the way as the mesh allows, and tells whether that was any.
  bool approach(location& at, vec3 target) {
    for (int j = 0; j < kApproachSteps && is_free(); ++j) {
      const double rest = static_cast<double>(j) / kApproachSteps;
      if (!move((1 - rest) * target + rest * position(), round_.limits)) continue;
      if (j == 0) settle(at);
      return true;
    }
    return false;
  }

  vx_status find_original_edge(location& at, parameter_range& range) {
    vornix_cad_edge* original = nullptr;
    VX_TRY(vornix_cad_edge_get_original_geometry(at.edge(), at.param.x, &original, &at.original_param.x, &range.low,
                                                 &range.high));
    at.original_entity = original;
    return VX_OK;
  }

  // Nothing when the original edge has no face.
  vx_status original_curve_of(const location& at, std::optional<original_curve>& curve) {
    if (!at.original_entity) return VX_OK;
    vornix_cad_face* face = nullptr;
    VX_TRY(vornix_cad_edge_get_face(at.original_edge(), &face));
    if (face) curve = original_curve{at.original_edge(), face};
    return VX_OK;
  }

  vx_status onto_edge(location& at) {
    if (is_exact(at) || !is_projectable(at.edge())) return VX_OK;
    parameter_range range;
    if (is_first_round()) VX_TRY(find_original_edge(at, range));
    std::optional<original_curve> curve;
    VX_TRY(original_curve_of(at, curve));
    if (curve) onto_curve(at, *curve, range);
    return VX_OK;
  }

  vx_status attach_to_edge(location& at) {
    if (is_exact(at) || !is_projectable(at.edge())) return VX_OK;
    parameter_range range;
    VX_TRY(find_original_edge(at, range));
    std::optional<original_curve> curve;
    VX_TRY(original_curve_of(at, curve));
    has_curve_ = has_curve_ || curve;
    return VX_OK;
  }

  // A nearer point is looked for within `range`, unless that is empty.
  void onto_curve(location& at, original_curve curve, parameter_range range) {
    has_curve_ = true;
    double& t = at.original_param.x;
    std::optional<vec3> target = curve.point(t);
    if (!target) {
      curve.in_space = false;
      target = curve.point(t);
    }
    if (!target) return;

    int& projections = curve.in_space ? count_.curve_3d_projections : count_.curve_2d_projections;
    if (*target == position()) return settle(at, projections);
    if (range.low != range.high && !curve.walk(position(), range.high, t, *target)) {
      curve.walk(position(), range.low, t, *target);
    }
    if (move(*target, round_.limits)) return settle(at, projections);
    if (approach(at, *target)) ++(curve.in_space ? count_.curve_3d_searches : count_.curve_2d_searches);
  }

  vx_status find_original_face(location& at) {
    vornix_cad_face* original = nullptr;
    VX_TRY(vornix_cad_face_get_original_geometry(at.face(), at.param.data(), &original, at.original_param.data(),
                                                 nullptr));
    at.original_entity = original;
    return VX_OK;
  }

  vx_status onto_face(location& at) {
    if (is_first_round()) VX_TRY(find_original_face(at));
    vec3 target;
    if (is_exact(at) || vx_surface_point(at.original_face(), at.original_param, target) != VX_OK) return VX_OK;

    if (target == position() && has_curve_) {
      at.flags.set(kelvra_mpp_vertex_location_flag::on_original_geometry);
      ++count_.surface_projections;
    } else if (target == position() || (!has_curve_ && move(target, round_.limits))) {
      settle(at, count_.surface_projections);
    }
    if (!is_free()) return VX_OK;
    const bool missed = !store_.has(kelvra_mpp_state::hyperpatch_store) || misses_nearest_surface_point(at);
    if (missed && round_.number == kRounds) ++count_.surface_misses;
    return VX_OK;
  }

  // A vertex of a hyperpatch was made on a mesh of the face, so its (u, v) is only a first guess. Tells whether there
  // is a better point that it should approach and cannot.
  bool misses_nearest_surface_point(location& at) {
    vec2 uv = at.original_param;
    vec3 nearest;
    double gain = 0;
    const vx_status status = kelvra_geom_project_on_face(at.original_face(), position(), uv, nearest, 0, &gain);
    if (status != VX_OK || !(gain > 0)) return false;
    if (!has_curve_) {
      if (!approach(at, nearest)) return true;
      ++count_.surface_projections;
    }
    at.original_param = uv;
    return false;
  }

  // The range is looked up in every round, the original wire and parameter in the first.
  vx_status find_original_wire(location& at, parameter_range& range, bool is_first) {
    vornix_cad_wire* original = nullptr;
    double t = 0;
    VX_TRY(vornix_cad_wire_get_original_geometry(at.wire(), at.param.x, &original, &t, &range.low, &range.high));
    if (is_first) at.original_entity = original, at.original_param.x = t;
    return VX_OK;
  }

  vx_status attach_to_wire(location& at) {
    parameter_range range;
    return find_original_wire(at, range, true);
  }

  vx_status onto_wire(location& at) {
    parameter_range range;
    VX_TRY(find_original_wire(at, range, is_first_round()));
    if (is_exact(at)) return VX_OK;

    const std::optional<vec3> target = wire_point(at.original_wire(), at.original_param.x);
    if (!target) return VX_OK;
    const bool may_move = is_free() && !has_curve_;
    if (*target == position() || (may_move && move_on_wire(*target))) {
      settle(at, count_.curve_3d_projections);
    } else if (may_move) {
      search_wire(at, range);
    }
    return VX_OK;
  }

  // Halves the range towards the chord that passes nearer, until its middle is within reach.
  void search_wire(location& at, parameter_range range) {
    std::optional<vec3> first = wire_point(at.original_wire(), range.low);
    std::optional<vec3> last = wire_point(at.original_wire(), range.high);
    if (!first || !last) return;
    for (int i = 0; i < kWireBisections; ++i) {
      const double t = (range.low + range.high) / 2;
      const std::optional<vec3> middle = wire_point(at.original_wire(), t);
      if (!middle) return;
      if (move_on_wire(*middle)) {
        at.original_param.x = t;
        return settle(at, count_.curve_3d_searches);
      }
      if (vx_point_segment_dist2(position(), *middle, *last) > vx_point_segment_dist2(position(), *first, *middle)) {
        range.high = t, last = middle;
      } else {
        range.low = t, first = middle;
      }
    }
  }

  vx_status find_original_point(location& at) {
    vornix_cad_vertex* original = nullptr;
    VX_TRY(vornix_cad_vertex_get_original_geometry(at.point(), &original));
    at.original_entity = original;
    return VX_OK;
  }

  vx_status onto_point(location& at) {
    if (is_first_round()) VX_TRY(find_original_point(at));
    vec3 target;
    if (is_exact(at) || vornix_cad_vertex_get_coordinates(at.original_point(), target.data()) != VX_OK) return VX_OK;
    if (target == position() || move(target, limits_at_points(round_.limits.check_intersections))) {
      settle(at, count_.curve_3d_projections);
    }
    return VX_OK;
  }

  const round_state& round_;
  kelvra_mpp& store_;
  counters& count_;
  // The checked moves try the same places round after round.
  kelvra_mpp_intersection_memo& memo_;
  int v_;
  bool has_curve_ = false;
};

struct straggler {
  int vertex;
  bool has_curve = false;
};

// Leaves in the list the vertices that are still not settled. Past the deadline no vertex is visited; in the first
// round, the vertices that are left still get their original entities.
vx_status run_round(const round_state& round, vx_vector<straggler>& stragglers, bool& is_overdue) {
  int visited = 0;
  for (straggler& next : stragglers) {
    if (++visited % kVerticesPerPoll == 0) VX_TRY(kelvra_mpp_poll(round.store));
    is_overdue = is_overdue || vx_wall_clock() > round.deadline;
    if (is_overdue && round.number > 1) break;
    vertex_projection projection(round, next.vertex);
    VX_TRY(is_overdue ? projection.attach() : projection.run());
    next.has_curve = projection.has_curve();
  }
  std::erase_if(stragglers, [&](straggler next) { return is_settled(round.store.vertex(next.vertex)); });
  return VX_OK;
}

void count_misses(const kelvra_mpp& store, const vx_vector<straggler>& stragglers, counters& count) {
  for (const auto [v, has_curve] : stragglers) {
    ++count.misses;
    if (has_curve) ++count.curve_misses;
    if (store.vertex(v).flags.none(kelvra_mpp_vertex_flag::second_order_node)) continue;
    for (const int id : store.vertex(v).locations) {
      if (store.vertex_locations[id].kind == kelvra_mpp_vertex_location_kind::off_cad) ++count.high_order_misses;
    }
  }
}

// Once the intersections are corrected, no move may bring one back.
bool must_check_intersections(const kelvra_mpp& store) {
  return store.has(kelvra_mpp_option::prevention_done) && kelvra_mpp_guards_against_intersections(store);
}

int grid_cell_count(int element_count) {
  return 10 * std::max(11, vx_to_int((element_count < kLargeElementCount ? 0.1 : 0.01) * element_count));
}

}  // namespace

vx_status kelvra_mpp_cad_project_on_original_geometry(kelvra_mpp& store) {
  const vx_on_exit release_grid([&] {
    store.element_grid.reset();
    store.element_grid_log.forget();
  });
  vx_vector<straggler> stragglers;
  for (int v = 1; v <= store.vertex_count(); ++v) {
    if (!is_settled(store.vertex(v))) stragglers.push_back({v});
  }

  const bool check_intersections = must_check_intersections(store);
  if (check_intersections && !store.element_grid && !stragglers.empty()) {
    kelvra_mpp_intersection_build_grid(store, grid_cell_count(store.element_count()), true);
    kelvra_mpp_intersection_keep_item_boxes(store);
  }

  counters count;
  kelvra_mpp_intersection_memo memo(store);
  // Where the mesh crosses itself all over, every checked move tests thousands of pairs: the moves have a share of the
  // time that the corrections of the intersections had, which the count of what they left shares when they spent
  // theirs, and the vertices that the moves do not reach stay where the mesh has them, and are misses.
  const double deadline = check_intersections ? std::min(vx_wall_clock() + store.after_prevention_budget(),
                                                         store.after_prevention_deadline)
                                              : vx_infinity;
  bool is_overdue = false;
  for (int round = 1; round <= kRounds && !stragglers.empty() && !is_overdue; ++round) {
    VX_TRY(run_round({store, count, memo, round, limits_of_round(round, check_intersections), deadline}, stragglers,
                     is_overdue));
  }
  if (is_overdue) {
    kelvra_mpp_send_text(store,
                         "Warning : the projection onto the original geometry ran out of time with %ld "
                         "vertices still off it\n",
                         vx_count(stragglers));
  }
  count_misses(store, stragglers, count);
  for (const auto& [key, counter] : kStatistics) kelvra_mpp_statistic(store, key, count.*counter);
  return VX_OK;
}
