#include "postprocess/intersections/vertex_move.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <span>

#include "postprocess/intersections/contacts.h"
#include "postprocess/intersections/element_grid.h"
#include "postprocess/store/jacobian.h"
#include "postprocess/store/measures.h"
#include "util/cad_access.h"
#include "util/geometry.h"
#include "util/projection.h"

namespace {

// No element turns by more than 72.5 degrees.
constexpr double kMinNormalDot = 0.3;

constexpr int kMaxEvaluations = 10;
// Overstated derivatives make the first step a short probe, from which Broyden's rule learns the true slope.
constexpr double kDerivativeScale = 20;
// Replaces a step that is lost in rounding.
constexpr vec2 kNudge = {0.001, -0.001};

// The live elements that have v as a second-order node.
kelvra_mpp_live_ids<kelvra_mpp_element> users_of_node(const kelvra_mpp& store, int v) {
  const bool is_node = store.vertex(v).flags.any(kelvra_mpp_vertex_flag::second_order_node);
  return {is_node ? store.final_pairs.row(v) : kelvra_mpp_row(), store.elements};
}

// Of the sides that end at a corner or carry a node, and of the diagonals through a centre node.
double shortest_side2(const kelvra_mpp& store, int v) {
  double shortest = vx_infinity;
  const auto measure = [&](int t, int i, int j) {
    shortest = std::min(shortest, distance2(store.corner_xyz(t, i), store.corner_xyz(t, j)));
  };
  for (const int t : store.ball(v)) {
    const kelvra_mpp_element& element = store.element(t);
    const int k = element.corner_of(v);
    measure(t, k, element.next(k));
    measure(t, k, element.previous(k));
  }
  for (const int t : users_of_node(store, v)) {
    const kelvra_mpp_element& element = store.element(t);
    for (int k = 0; k < element.vertex_count; ++k) {
      if (element.mid[k] == v) measure(t, k, element.next(k));
    }
    if (element.is_quadrangle() && element.centre == v) {
      measure(t, 0, 2);
      measure(t, 1, 3);
    }
  }
  return shortest;
}

bool keeps_jacobians_valid(kelvra_mpp& store, int v, vec3 target) {
  const auto are_valid = [&](const auto& elements) {
    for (const int t : elements) {
      const bool is_curved = store.element(t).flags.any(kelvra_mpp_element_flag::has_second_order_nodes);
      if (is_curved && !kelvra_mpp_element_jacobian(store, t).is_valid()) return false;
    }
    return true;
  };
  const vec3 origin = std::exchange(store.vertex(v).xyz, target);
  const vx_on_exit restore([&] { store.vertex(v).xyz = origin; });
  return are_valid(store.ball(v)) && are_valid(users_of_node(store, v));
}

// The corners of an element, with v at another place.
class trial_element {
 public:
  trial_element(const kelvra_mpp& store, const kelvra_mpp_element& element, int v, vec3 place)
      : is_triangle_(element.is_triangle()) {
    for (int k = 0; k < element.vertex_count; ++k) p_[k] = element.v[k] == v ? place : store.xyz(element.v[k]);
  }

  double quality() const {
    return is_triangle_ ? kelvra_mpp_triangle_quality(p_[0], p_[1], p_[2])
                        : kelvra_mpp_quad_quality(p_[0], p_[1], p_[2], p_[3]);
  }

  // Nothing for a degenerate triangle or a warped quadrangle.
  std::optional<vec3> normal() const {
    vec3 n;
    const bool exists = is_triangle_ ? kelvra_mpp_triangle_normal(p_[0], p_[1], p_[2], n)
                                     : kelvra_mpp_quad_is_planar(p_[0], p_[1], p_[2], p_[3], n);
    return exists ? std::optional(n) : std::nullopt;
  }

 private:
  std::array<vec3, 4> p_;
  bool is_triangle_;
};

struct quality_range {
  double worst = 2, best = 0;

  void add(double quality) { worst = std::min(worst, quality), best = std::max(best, quality); }
};

bool keeps_shapes(const kelvra_mpp& store, int v, vec3 target, const kelvra_mpp_move_limits& limits) {
  quality_range before, after;
  double least_dot = 1;
  for (const int t : store.ball(v)) {
    const kelvra_mpp_element& element = store.element(t);
    const trial_element moved(store, element, v, target);
    if (const auto old_normal = trial_element(store, element, v, store.xyz(v)).normal()) {
      const auto new_normal = moved.normal();
      if (!new_normal) return false;
      least_dot = std::min(least_dot, dot(*old_normal, *new_normal));
    }
    before.add(element.quality);
    after.add(moved.quality());
  }
  return least_dot >= std::max(kMinNormalDot, limits.min_normal_dot) &&
         before.worst * limits.min_quality_ratio <= after.worst && before.best * limits.max_quality_ratio <= after.best;
}

int clamped(int64_t count) { return static_cast<int>(std::min<int64_t>(count, std::numeric_limits<int>::max())); }

constexpr box3 kEverywhere = {vec3::filled(-vx_infinity), vec3::filled(vx_infinity)};

// The box of the points, or everywhere when one of them is not finite.
box3 reach_of(const kelvra_mpp& store, std::span<const int> vertices) {
  box3 box;
  for (const int v : vertices) {
    const vec3 p = store.xyz(v);
    if (!is_finite(p)) return kEverywhere;
    box.add(p);
  }
  return box;
}

box3 reach_of_item(const kelvra_mpp& store, int item) {
  return item > 0 ? reach_of(store, store.element(item).corners()) : reach_of(store, store.edge(-item).ends);
}

// Where the store keeps the boxes of the items, those at v follow it.
void renew_item_boxes(kelvra_mpp& store, int v) {
  kelvra_mpp_grid_log& log = store.element_grid_log;
  if (log.item_boxes.empty()) return;
  for (const int t : store.ball(v)) {
    if (const int at = log.element_insertion[t]; at >= 0) log.item_boxes[at] = reach_of_item(store, t);
  }
  for (const int e : store.edges_at(v)) {
    if (const int at = log.edge_insertion[e]; at >= 0) log.item_boxes[at] = reach_of_item(store, -e);
  }
}

// The crossing tests find nothing between figures whose boxes lie further apart than the tolerance along some axis,
// and the boxes here hold theirs, so this is the same comparison on larger boxes.
bool are_apart(const box3& a, const box3& b, double tolerance) {
  const auto is_beyond = [=](vec3 low, vec3 high) {
    return low.x - tolerance > high.x || low.y - tolerance > high.y || low.z - tolerance > high.z;
  };
  return is_beyond(a.min, b.max) || is_beyond(b.min, a.max);
}

bool is_deleted_item(const kelvra_mpp& store, int item) {
  return item > 0 ? store.element(item).is_deleted() : store.edge(-item).is_deleted();
}

// The smallest block that holds both; an empty one holds nothing.
kelvra_mpp_cell_block block_around(const kelvra_mpp_cell_block& a, const kelvra_mpp_cell_block& b) {
  if (a.cell_count() == 0) return b;
  if (b.cell_count() == 0) return a;
  kelvra_mpp_cell_block around;
  for (int axis = 0; axis < 3; ++axis) {
    around.low[axis] = std::min(a.low[axis], b.low[axis]);
    around.high[axis] = std::max(a.high[axis], b.high[axis]);
  }
  return around;
}

// An element of the ball, as the counts see it.
struct ball_figure {
  const kelvra_mpp_element* element;
  kelvra_mpp_triangle triangle;  // made once for all the items that it is tested against
  box3 box;                      // of its corners, which sets its cells
  box3 reach;                    // the same, but everywhere when a corner is not finite
  kelvra_mpp_cell_block cells;
};

// The intersections of the ball of a vertex with the items of the element grid: an item counts once for each cell in
// which it is met; it is tested once, since the tests do not depend on the cell. Counting stops once the count is
// above `enough`: the caller only compares it with that.
class intersection_count {
 public:
  // The verdicts are kept in `book` when the store keeps the boxes of the items, and are made afresh otherwise.
  intersection_count(const kelvra_mpp& store, int v, int enough, kelvra_mpp_item_verdicts* book = nullptr)
      : store_(store),
        grid_(*store.element_grid),
        tolerance_(kelvra_mpp_intersection_tolerance(store)),
        enough_(enough),
        book_(store.element_grid_log.item_boxes.empty() ? nullptr : book) {
    if (book_) book_->by_insertion.resize(store.element_grid_log.insertions.size());
    for (const int t : store.ball(v)) {
      const kelvra_mpp_element& element = store.element(t);
      const box3 box = kelvra_mpp_intersection_element_box(store, element);
      figures_.push_back({&element,
                          kelvra_mpp_intersection_figure(store, element),
                          box,
                          reach_of(store, element.corners()),
                          {grid_.cell_of(box.min), grid_.cell_of(box.max)}});
    }
  }

  int run() const { return clamped(reads_log_faster() ? over_log() : over_cells()); }

  // The block around the cells of the figures, which holds every item that the count may read; nothing when the box of
  // a figure is not finite.
  std::optional<kelvra_mpp_cell_block> cells_read() const {
    if (std::ranges::any_of(figures_, [](const ball_figure& figure) { return is_inverted(figure.cells); })) {
      return std::nullopt;
    }
    kelvra_mpp_cell_block cells;
    for (const ball_figure& figure : figures_) cells = block_around(cells, figure.cells);
    return cells;
  }

 private:
  // Whether one pass over the grid's insertions reads fewer records than walking the cells of the ball would. A block
  // with its corners the wrong way round, from a box that is not finite, has its first cell walked, which no insertion
  // accounts for.
  bool reads_log_faster() const {
    const kelvra_mpp_grid_log& log = store_.element_grid_log;
    if (!log.complete) return false;
    const auto [nx, ny, nz] = grid_.cell_counts();
    const double entries_per_cell = grid_.entry_count() / (static_cast<double>(nx) * ny * nz);
    double walked = 0;
    for (const ball_figure& figure : figures_) {
      if (is_inverted(figure.cells)) return false;
      walked += log.entries_up_to.empty() ? static_cast<double>(figure.cells.cell_count()) * entries_per_cell
                                          : static_cast<double>(log.entries_in(figure.cells));
    }
    return walked > vx_count(log.insertions);
  }

  static bool is_inverted(const kelvra_mpp_cell_block& cells) {
    return std::ranges::any_of(std::array{0, 1, 2}, [&](int axis) { return cells.low[axis] > cells.high[axis]; });
  }

  bool crosses(const ball_figure& figure, int item, const box3& item_reach) const {
    return !are_apart(figure.reach, item_reach, tolerance_) &&
           kelvra_mpp_intersection_triangle_item(store_, *figure.element, figure.triangle, item, tolerance_) !=
               kelvra_mpp_contact::none;
  }

  // A long triangle meets the same items in hundreds of cells, so their verdicts are kept while its cells are walked.
  int64_t over_cells() const {
    vx_hash_map<int, bool> verdicts;  // by item, for the figure in hand, where no book is kept
    int64_t count = 0;
    for (const ball_figure& figure : figures_) {
      verdicts.clear();
      const int64_t serial = book_ ? ++book_->figures : 0;
      for (const int item : grid_.items(figure.box)) {
        const bool verdict = book_ ? booked_verdict(figure, serial, item) : fresh_verdict(figure, item, verdicts);
        if (verdict && ++count > enough_) return count;
      }
    }
    return count;
  }

  // A deleted item meets nothing, and the tests know it.
  bool booked_verdict(const ball_figure& figure, int64_t serial, int item) const {
    const kelvra_mpp_grid_log& log = store_.element_grid_log;
    const int at = item > 0 ? log.element_insertion[item] : log.edge_insertion[-item];
    kelvra_mpp_item_verdicts::verdict& kept = book_->by_insertion[at];
    if (kept.figure != serial) kept = {serial, crosses(figure, item, log.item_boxes[at])};
    return kept.crosses;
  }

  bool fresh_verdict(const ball_figure& figure, int item, vx_hash_map<int, bool>& verdicts) const {
    int known = verdicts.entry(item);
    if (known == 0) {
      const bool verdict = !is_deleted_item(store_, item) && crosses(figure, item, reach_of_item(store_, item));
      known = verdicts.insert(item, verdict);
    }
    return verdicts.value(known);
  }

  // Where the ball covers much of the grid, the count is summed over the grid's insertions instead, each counting once
  // for each cell that it shares with a figure's block, which is the same count. The block and the box around the
  // whole ball put most of them aside at once.
  int64_t over_log() const {
    kelvra_mpp_cell_block cells = figures_.front().cells;
    box3 reach = figures_.front().reach;
    for (const ball_figure& figure : figures_) {
      cells = block_around(cells, figure.cells);
      reach.add(figure.reach);
    }
    const kelvra_mpp_grid_log& log = store_.element_grid_log;
    const bool keeps_boxes = !log.item_boxes.empty();
    int64_t count = 0;
    for (int at = 0; at < vx_count(log.insertions); ++at) {
      const auto& [item, inserted] = log.insertions[at];
      // A kept box puts most items aside before their cells are compared.
      if (keeps_boxes && are_apart(reach, log.item_boxes[at], tolerance_)) continue;
      // A deleted item meets nothing, and the tests know it.
      if (cells.common(inserted).cell_count() == 0 || (!keeps_boxes && is_deleted_item(store_, item))) continue;
      const box3 item_reach = keeps_boxes ? log.item_boxes[at] : reach_of_item(store_, item);
      if (!keeps_boxes && are_apart(reach, item_reach, tolerance_)) continue;
      for (const ball_figure& figure : figures_) {
        const int64_t shared = figure.cells.common(inserted).cell_count();
        if (shared > 0 && crosses(figure, item, item_reach) && (count += shared) > enough_) return count;
      }
    }
    return count;
  }

  const kelvra_mpp& store_;
  const vx_grid3d& grid_;
  double tolerance_;
  int enough_;
  kelvra_mpp_item_verdicts* book_;
  vx_vector<ball_figure> figures_;
};

int count_intersections(const kelvra_mpp& store, int v, int enough = std::numeric_limits<int>::max()) {
  return intersection_count(store, v, enough).run();
}

void place(kelvra_mpp& store, int v, vec3 xyz) {
  store.vertex(v).xyz = xyz;
  renew_item_boxes(store, v);
  for (const int t : store.ball(v)) {
    store.element(t).stamp = store.stamp;
    kelvra_mpp_update_element_normal(store, t);
    kelvra_mpp_update_element_quality(store, t);
  }
}

// Placing v recomputes the normals of its ball from the coordinates alone, so putting it back restores the state
// exactly, and the count made there still holds.
bool place_unless_it_intersects(kelvra_mpp& store, int v, vec3 target, kelvra_mpp_intersection_memo& memo) {
  const vec3 origin = store.xyz(v);
  const int before = memo.count(store, v, origin, std::numeric_limits<int>::max());
  place(store, v, target);
  if (memo.count(store, v, target, before) <= before) return true;
  place(store, v, origin);
  return false;
}

bool ball_is_planar(const kelvra_mpp& store, int v) {
  std::optional<vec3> reference;
  for (const int t : store.ball(v)) {
    const vec3 n = kelvra_geom_triangle_normal(store.corner_xyz(t, 0), store.corner_xyz(t, 1), store.corner_xyz(t, 2));
    if (!reference) {
      reference = n;
    } else if (dot(*reference, n) < 1) {
      return false;
    }
  }
  return true;
}

double uv_area_with(const kelvra_mpp& store, int t, int v, vec2 uv) {
  std::array corners = {store.corner_uv(t, 0), store.corner_uv(t, 1), store.corner_uv(t, 2)};
  corners[std::min(store.element(t).corner_of(v), 2)] = uv;
  return 0.5 * cross(corners[1] - corners[0], corners[2] - corners[0]);
}

}  // namespace

vx_status kelvra_mpp_intersection_move_vertex(kelvra_mpp& store, int v, vec3 target,
                                              const kelvra_mpp_move_limits& limits, bool& moved) {
  kelvra_mpp_intersection_memo memo;
  return kelvra_mpp_intersection_move_vertex(store, v, target, limits, memo, moved);
}

vx_status kelvra_mpp_intersection_move_vertex(kelvra_mpp& store, int v, vec3 target,
                                              const kelvra_mpp_move_limits& limits, kelvra_mpp_intersection_memo& memo,
                                              bool& moved) {
  moved = false;
  if (!is_finite(target)) return VX_OK;
  if (limits.move_ratio != 0 &&
      distance2(target, store.xyz(v)) > vx_square(limits.move_ratio) * shortest_side2(store, v)) {
    return VX_OK;
  }
  if (store.element_order == 2 && !keeps_jacobians_valid(store, v, target)) return VX_OK;
  if (!keeps_shapes(store, v, target, limits)) return VX_OK;

  if (limits.check_intersections) {
    if (!store.element_grid) return VX_ERROR;
    if (!place_unless_it_intersects(store, v, target, memo)) return VX_OK;
  } else {
    place(store, v, target);
  }
  memo.note_move(store, v);
  store.vertex(v).flags.clear(kelvra_mpp_vertex_flag::on_original_geometry);
  moved = true;
  return VX_OK;
}

kelvra_mpp_intersection_memo::kelvra_mpp_intersection_memo(const kelvra_mpp& store)
    : is_usable_(!store.element_grid_log.item_boxes.empty()), last_move_(store.vertex_count() + 1, 0) {}

int kelvra_mpp_intersection_memo::count(const kelvra_mpp& store, int v, vec3 at, int enough) {
  // An insertion into the grid drops the boxes, and with them the one entry of each item that the counts kept rely on.
  if (!is_usable_ || store.element_grid_log.item_boxes.empty()) return count_intersections(store, v, enough);
  const place key = {v, std::bit_cast<uint64_t>(at.x), std::bit_cast<uint64_t>(at.y), std::bit_cast<uint64_t>(at.z)};
  if (kept* entry = counts_.find(key); entry && still_holds(store, v, *entry)) {
    if (entry->is_exact || entry->count > enough) return entry->count;
  }
  const intersection_count counting(store, v, enough, &verdicts_);
  const int found = counting.run();
  if (const std::optional<kelvra_mpp_cell_block> cells = counting.cells_read()) {
    counts_.value(counts_.insert(key)) = {found, found <= enough, vx_count(moves_), *cells};
  }
  return found;
}

// The moves of v itself void nothing: the key holds the place of v, and the count was made with v there.
bool kelvra_mpp_intersection_memo::still_holds(const kelvra_mpp& store, int v, kept& entry) const {
  for (const int t : store.ball(v)) {
    for (const int corner : store.element(t).corners()) {
      if (corner != v && last_move_[corner] > entry.moves_seen) return false;
    }
  }
  for (int m = entry.moves_seen; m < vx_count(moves_); ++m) {
    if (moves_[m].vertex != v && moves_[m].cells.common(entry.cells).cell_count() > 0) return false;
  }
  entry.moves_seen = vx_count(moves_);
  return true;
}

void kelvra_mpp_intersection_memo::note_move(const kelvra_mpp& store, int v) {
  if (!is_usable_) return;
  const kelvra_mpp_grid_log& log = store.element_grid_log;
  kelvra_mpp_cell_block cells;
  const auto add = [&](int insertion) {
    if (insertion >= 0) cells = block_around(cells, log.insertions[insertion].cells);
  };
  for (const int t : store.ball(v)) add(log.element_insertion[t]);
  for (const int e : store.edges_at(v)) add(log.edge_insertion[e]);
  moves_.push_back({v, cells});
  last_move_[v] = vx_count(moves_);
}

void kelvra_mpp_intersection_keep_item_boxes(kelvra_mpp& store) {
  kelvra_mpp_grid_log& log = store.element_grid_log;
  if (!log.complete) return;
  log.element_insertion.assign(store.element_count() + 1, -1);
  log.edge_insertion.assign(store.edge_count() + 1, -1);
  log.item_boxes.resize(log.insertions.size());
  for (int at = 0; at < vx_count(log.insertions); ++at) {
    const int item = log.insertions[at].item;
    int& insertion = item > 0 ? log.element_insertion[item] : log.edge_insertion[-item];
    // A box per item is kept, and one inserted twice would have the older one go stale.
    if (insertion >= 0) return log.item_boxes.clear();
    insertion = at;
    log.item_boxes[at] = reach_of_item(store, item);
  }
}

bool kelvra_mpp_intersection_move_vertex_bounded(kelvra_mpp& store, int v, vec3 target, double ratio) {
  const vec3 origin = store.xyz(v);
  if (!is_finite(target)) return false;
  for (const int e : store.edges_at(v)) {
    if (!kelvra_mpp_is_wire_edge(store, e)) continue;
    if (distance(target, origin) > ratio * distance(store.xyz(store.edge(e).other_end(v)), origin)) return false;
  }
  store.vertex(v).xyz = target;
  renew_item_boxes(store, v);
  return true;
}

bool kelvra_mpp_intersection_uv_move_check(const kelvra_mpp& store, int v, vec2 uv, bool refuse_planar) {
  const kelvra_mpp_face_info* face = nullptr;
  bool counter_clockwise = false;
  for (const int t : store.ball(v)) {
    if (store.element(t).has_merged_locations() || !store.face_info(t)) return false;
    const double area = uv_area_with(store, t, v, uv);
    if (!face) face = store.face_info(t), counter_clockwise = area > 0;
    if (area == 0 || store.face_info(t) != face || (area > 0) != counter_clockwise) return false;
  }
  return !(refuse_planar && ball_is_planar(store, v));
}

double kelvra_mpp_intersection_vertex_ball_quality(const kelvra_mpp& store, int v) {
  float worst = 1;
  for (const int t : store.ball(v)) worst = std::min(worst, store.element(t).quality);
  return worst;
}

vx_status kelvra_mpp_intersection_project_on_face(const vornix_cad_face* face, vec3 target, vec2& uv,
                                                  double tolerance) {
  const box2 range = vx_surface_range(face);
  vec2 trial = range.clamp(uv);
  vec3 point, su, sv;
  VX_TRY(vx_surface_point(face, trial, point, su, sv));
  su *= kDerivativeScale, sv *= kDerivativeScale;
  vec3 offset = point - target;
  double best = norm2(offset);
  if (vx_square(tolerance) > best) return VX_OK;

  for (int evaluations = 1; evaluations < kMaxEvaluations; ++evaluations) {
    const std::optional<vec2> solved = kelvra_mpp_solve_uv_least_squares(su, sv, -offset);
    if (!solved || !is_finite(*solved)) return VX_ERROR;
    const vec2 step = trial + *solved == trial ? kNudge : *solved;
    trial = range.clamp(trial + step);
    VX_TRY(vx_surface_point(face, trial, point));

    const vec3 new_offset = point - target;
    const bool arrived = tolerance != 0 && norm2(new_offset) <= vx_square(tolerance);
    if (!arrived && !(norm2(new_offset) < best)) break;
    uv = trial;
    if (arrived) break;
    best = norm2(new_offset);
    vx_broyden_update(su, sv, step, new_offset - offset);
    offset = new_offset;
  }
  return VX_OK;
}
