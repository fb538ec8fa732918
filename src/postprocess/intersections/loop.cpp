#include "postprocess/intersections/loop.h"

#include <algorithm>
#include <iterator>

#include "postprocess/intersections/contacts.h"
#include "postprocess/intersections/corrections/corrections.h"
#include "postprocess/intersections/corrections/local_changes.h"
#include "postprocess/intersections/element_grid.h"
#include "postprocess/intersections/quad_split.h"
#include "postprocess/intersections/screening.h"
#include "postprocess/intersections/vertex_move.h"
#include "postprocess/store/messages.h"
#include "postprocess/store/parallel.h"
#include "util/clock.h"

namespace {

using contact = kelvra_mpp_contact;
using element_flag = kelvra_mpp_element_flag;

// ---- The schedule.

constexpr int kFirstRound = 1;
constexpr int kFirstSplitRound = 10;
constexpr int kForgetPairsRound = 21;
constexpr int kCollapseRound = 25;
constexpr int kCountRound = 26;
constexpr int kSweepRounds[] = {6, 9, 12};
// A sweep looks at what changed since the one before.
constexpr int kSweepReach = 3;
constexpr double kSweepGain = 1.01;

constexpr struct {
  int from_round;
  double threshold;
  double small_tolerance;
} kSwapSchedule[] = {
    {1, 0.9, kelvra_mpp_default_fold_limit},
    {4, 0.3, kelvra_mpp_default_fold_limit},
    {6, 0.2, kelvra_mpp_default_fold_limit},
    {8, 0.1, kelvra_mpp_default_fold_limit},
    {10, 0.05, kelvra_mpp_default_fold_limit},
    {15, 0.001, 1e-6},
    {20, 0.001, 1e-9},
};

constexpr double kWeightStep = 0.2, kMinWeight = 1e-11;
// The rounds that may insert allow ever shorter moves, so that more and more points are inserted.
constexpr double kMoveFactor = 0.05, kMoveFactorDecay = 0.1;

kelvra_mpp_prevention_params params_of_round(int round, double tolerance) {
  kelvra_mpp_prevention_params params = {.round = round, .weight = 1, .factor = 1, .tolerance = tolerance};
  for (const auto& step : kSwapSchedule) {
    if (round >= step.from_round) params.threshold = step.threshold, params.small_tolerance = step.small_tolerance;
  }
  for (int r = 2; r <= round; ++r) params.weight = std::max(params.weight - kWeightStep, kMinWeight);
  for (int r = 3; r <= round; r += 3) params.factor *= kMoveFactorDecay;
  if (!params.third_round()) params.factor = kMoveFactor;
  return params;
}

// ---- The rounds.

constexpr double kProgressSteps = 28;
// The clock is read once for so many entities, and for so many candidates of one entity.
constexpr int kEntitiesPerClock = 2000;
constexpr int kCandidatesPerClock = 500;
constexpr double kMaxGridGrowth = 1.1;
// Within a round, corrections that insert enter the same long triangles again and again: the grid is compacted once it
// has grown this much, which costs a pass over its entries and leaves every query's order as it was.
constexpr double kMaxGridGrowthInRound = 2;
// The grid has cells for this many times the elements that it was sized for, at most.
constexpr double kMaxMeshGrowth = 4;

class prevention_loop {
 public:
  explicit prevention_loop(kelvra_mpp& store)
      : store_(store), initial_count_(store.element_count()), last_progress_(vx_to_int(store.progress_start)) {}

  vx_status run() {
    prepare();
    for (int round = kFirstRound; round <= kCountRound && !stopped_; ++round) {
      VX_TRY(run_round(round));
      if (round == kFirstRound) first_count_ = count_marked_elements();
      if (!tested_any_) round = std::max(round, kCountRound - 1);
    }
    // A spent budget is no reason to hide what is left. The host that interrupts, even while that is counted, wants its
    // mesh at once.
    store_.prevention_met_contact = met_contact_ || stopped_;
    if (stopped_ && !interrupted_) VX_TRY(count_remaining());
    if (interrupted_) return VX_OK;
    report();
    return VX_OK;
  }

 private:
  void prepare() {
    store_.intersection_count = 0;
    store_.prevention_met_contact = true;  // until the rounds have finished
    store_.prevention_pairs.clear();
    store_.standing_answers.forget();
    for (kelvra_mpp_element& element : store_.elements) element.visit_stamp = 0;
    // An interruption here is seen by the first round, which then stops.
    (void)kelvra_mpp_for_each_in_parallel_polled(store_, store_.vertex_count(), [&](int v) {
      if (store_.vertex(v).is_deleted()) return;
      store_.vertex(v).size = static_cast<float>(kelvra_mpp_intersection_vertex_ball_quality(store_, v));
    });
    kelvra_mpp_reset_stamps(store_);
    compact_entry_count_ = store_.element_grid->entry_count();
    grid_sized_for_ = store_.element_count();
    start_time_ = vx_wall_clock();
  }

  vx_status run_round(int round) {
    send_progress(round);
    if (must_stop(true)) return VX_OK;
    params_ = params_of_round(round, kelvra_mpp_intersection_tolerance(store_));
    round_stamp_ = store_.stamp++;
    tested_any_ = false;

    screening_ = nullptr;  // the first round's
    compact_grid_if_bloated();
    if (round == kForgetPairsRound) store_.prevention_pairs.clear();
    if (round == kCountRound) reopen_marked_elements();
    if (vx_contains(kSweepRounds, round)) VX_TRY(swap_sweep());
    screening_ = round == kFirstRound ? vx_make<kelvra_mpp_screening>(store_, params_.tolerance) : nullptr;
    // What a correction adds is visited in the same pass.
    for (int t = 1; t <= store_.element_count() && !must_stop(t % kEntitiesPerClock == 0); ++t) {
      VX_TRY(visit_element(t));
    }
    for (int e = 1; e <= store_.edge_count() && !must_stop(e % kEntitiesPerClock == 0); ++e) VX_TRY(visit_edge(e));
    return VX_OK;
  }

  // Where crossings persist, the same triangles are entered round after round, and every query wades through them.
  void compact_grid_if_bloated(double growth = kMaxGridGrowth) {
    if (!screening_ && store_.element_count() > kMaxMeshGrowth * grid_sized_for_) return rebuild_grid();
    if (store_.element_grid->entry_count() <= growth * compact_entry_count_) return;
    if (screening_) screening_->before_compaction();
    kelvra_mpp_intersection_compact_grid(store_);
    if (screening_) screening_->after_compaction();
    compact_entry_count_ = store_.element_grid->entry_count();
  }

  // The grid was sized for the mesh that the loop began with. Where the corrections insert far more than that, most
  // of the new triangles share a few cells and every query meets nearly the whole mesh: the grid is made anew for the
  // mesh as it now is.
  void rebuild_grid() {
    grid_sized_for_ = store_.element_count();
    kelvra_mpp_intersection_build_grid(store_);
    compact_entry_count_ = store_.element_grid->entry_count();
  }

  // What the rounds left untested, or gave up, is tested once more and marked, and nothing is corrected. Where long
  // triangles cross the whole model this costs as much as the rounds did, so it has a budget of its own, a share of
  // theirs that the projection onto the original geometry shares; one that ends the count leaves the loop's figure
  // short. The marks keep cut the quadrangles whose halves still intersect.
  vx_status count_remaining() {
    stopped_ = false;
    counting_ = true;
    screening_ = nullptr;
    store_.after_prevention_deadline = vx_wall_clock() + store_.after_prevention_budget();
    reopen_marked_elements();
    for (int t = 1; t <= store_.element_count() && !must_stop(t % kEntitiesPerClock == 0); ++t) {
      VX_TRY(visit_element(t));
    }
    for (int e = 1; e <= store_.edge_count() && !must_stop(e % kEntitiesPerClock == 0); ++e) VX_TRY(visit_edge(e));
    return VX_OK;
  }

  // Improves the triangles that the corrections have left.
  vx_status swap_sweep() {
    const kelvra_mpp_swap_rules rules = kelvra_mpp_intersection_swap_rules(kSweepGain, kSweepGain);
    for (int t = 1; t <= store_.element_count(); ++t) {
      if (store_.element(t).is_deleted() || store_.element(t).stamp < round_stamp_ - kSweepReach) continue;
      // A better triangle is not worth the quadrangle beside it.
      if (kelvra_mpp_intersection_wants_quadrangles(store_, t)) continue;
      int partner = 0;
      for (int k = 0; k < 3; ++k) VX_TRY(kelvra_mpp_intersection_swap(store_, t, k, rules, partner));
    }
    return VX_OK;
  }

  vx_status visit_element(int t) {
    kelvra_mpp_element& element = store_.element(t);
    if (element.is_deleted() || !element.is_triangle()) return VX_OK;
    if (is_settled(t) && !std::ranges::binary_search(reopened_, t)) return VX_OK;
    compact_grid_if_bloated(kMaxGridGrowthInRound);
    begin_query();
    if (const std::optional<int> cleared = screening_ ? screening_->cleared_candidates(t) : std::nullopt) {
      count_tests(*cleared);
      return VX_OK;
    }
    element.visit_stamp = visit_;
    // The first round meets every pair twice.
    const int first_partner = params_.in_round(kFirstRound) && !counting_ ? t + 1 : 1;
    // The figure of t serves the tests until a contact has had the mesh changed.
    kelvra_mpp_triangle figure = kelvra_mpp_intersection_figure(store_, element);
    for (const int item : store_.element_grid->items(kelvra_mpp_intersection_element_box(store_, element))) {
      if (item > 0 && (item < first_partner || !visit(item))) continue;
      if (!admit_candidate()) break;
      const contact found =
          kelvra_mpp_intersection_triangle_item(store_, store_.element(t), figure, item, params_.tolerance);
      if (found == contact::none) continue;
      VX_TRY(item > 0 ? treat_pair(t, item, found) : treat_wire_contact(t, -item, found, true));
      if (store_.element(t).is_deleted()) break;
      figure = kelvra_mpp_intersection_figure(store_, store_.element(t));
    }
    return VX_OK;
  }

  vx_status visit_edge(int e) {
    const kelvra_mpp_edge& edge = store_.edge(e);
    if (edge.is_deleted() || edge.stamp < round_stamp_ || !store_.edge_location(e).is_on_wire()) return VX_OK;
    begin_query();
    for (const int item : store_.element_grid->items(kelvra_mpp_intersection_edge_box(store_, e))) {
      if (item < 0 || !visit(item)) continue;
      if (!admit_candidate()) break;
      const contact found = kelvra_mpp_intersection_triangle_item(store_, store_.element(item), -e, params_.tolerance);
      if (found != contact::none) VX_TRY(treat_wire_contact(item, e, found, false));
    }
    return VX_OK;
  }

  bool is_settled(int t) const { return store_.element(t).stamp < round_stamp_; }

  void begin_query() {
    ++visit_;
    candidate_count_ = 0;
    tested_any_ = true;
  }

  // True the first time that a query meets a live triangle.
  bool visit(int t) {
    kelvra_mpp_element& element = store_.element(t);
    return std::exchange(element.visit_stamp, visit_) != visit_ && !element.is_deleted();
  }

  // ---- A pair under test.

  vx_status treat_pair(int t1, int t2, contact found) {
    met_contact_ = true;
    if (counting_ || (is_settled(t1) && params_.in_round(kCountRound)) ||
        kelvra_mpp_intersection_pair_is_exempt(store_, t1, t2)) {
      mark(t1, t2);
      return VX_OK;
    }

    const int stamp1 = store_.element(t1).stamp, stamp2 = std::exchange(store_.element(t2).stamp, store_.stamp);
    note_hit(t1);
    count_if_first(t2);
    bool gave_up = false;
    VX_TRY(correct_pair(t1, t2, found, gave_up));
    if (gave_up) {
      // With their old stamps the two are not tested before the count, unless something changes them.
      mark(t1, t2);
      store_.element(t1).stamp = stamp1;
      store_.element(t2).stamp = stamp2;
    }
    return VX_OK;
  }

  vx_status correct_pair(int t1, int t2, contact found, bool& gave_up) {
    if (params_.in_round(kCountRound)) {
      mark(t1, t2);
      return VX_OK;
    }
    if (params_.in_round(kCollapseRound)) {
      VX_TRY(kelvra_mpp_intersection_collapse_triangle(store_, t1));
      return kelvra_mpp_intersection_collapse_triangle(store_, t2);
    }
    // A fold is split once; what that leaves is treated like any crossing.
    if (found == contact::shared_side &&
        (store_.element(t1).flags | store_.element(t2).flags).none(element_flag::ball_mark)) {
      gave_up = kelvra_mpp_intersection_pair_is_planar(store_, t1, t2);
      return gave_up ? VX_OK : kelvra_mpp_intersection_fix_fold(store_, t1, t2);
    }

    VX_TRY(kelvra_mpp_intersection_fix_pair_by_insertion(store_, t1, t2, params_, gave_up));
    if (gave_up || store_.element(t1).is_deleted() || store_.element(t2).is_deleted()) return VX_OK;
    if (params_.from_round(kFirstSplitRound)) VX_TRY(kelvra_mpp_intersection_split_pair_edges(store_, t1, t2, params_));
    return kelvra_mpp_intersection_swap_pair(store_, t1, t2, params_);
  }

  // An edge that is a side of the triangle is corrected from the triangle's visit alone.
  vx_status treat_wire_contact(int t, int e, contact found, bool from_triangle) {
    // Wire vertices are never the face's, so a wire drawn on a face touches it everywhere: that is no crossing.
    if (found != contact::shared_side &&
        kelvra_mpp_intersection_wire_edge_rests_on_face(store_, t, e, params_.tolerance)) {
      return VX_OK;
    }
    met_contact_ = true;
    if (counting_) return found == contact::shared_side ? VX_OK : mark_wire_contact(t, e);
    store_.edge(e).stamp = store_.stamp;
    note_hit(t);
    if (params_.in_round(kCollapseRound)) return VX_OK;
    if (found == contact::shared_side) {
      return from_triangle ? kelvra_mpp_intersection_fix_side_wire_edge(store_, t, e) : VX_OK;
    }
    if (params_.in_round(kCountRound)) mark_wire_contact(t, e);
    return kelvra_mpp_intersection_fix_wire_edge(store_, t, e, params_);
  }

  vx_status mark_wire_contact(int t, int e) {
    mark(t);
    store_.edge(e).flags.set(kelvra_mpp_edge_flag::intersecting);
    return VX_OK;
  }

  // The new stamp has the triangle tested again in the next round.
  void note_hit(int t) {
    store_.element(t).stamp = store_.stamp;
    count_if_first(t);
  }

  // ---- Marks. The first round's count the crossings of the input, the last round's those that remain.

  void mark(auto... elements) { (store_.element(elements).flags.set(element_flag::intersecting), ...); }

  void count_if_first(int t) {
    if (params_.in_round(kFirstRound) && t <= initial_count_) mark(t);
  }

  // Pairs that were given up or exempt are tested once more, so that the host hears of them too.
  // A count that follows the last round keeps those that it had not reached.
  void reopen_marked_elements() {
    vx_vector<int> marked = list_live(store_.elements, element_flag::intersecting), earlier = std::move(reopened_);
    reopened_.clear();
    std::ranges::set_union(earlier, marked, std::back_inserter(reopened_));
    for (kelvra_mpp_element& element : store_.elements) element.flags.clear(element_flag::intersecting);
  }

  int count_marked_elements() const {
    return static_cast<int>(std::ranges::count_if(store_.elements, [](const kelvra_mpp_element& element) {
      return element.flags.any(element_flag::intersecting);
    }));
  }

  static vx_vector<int> list_live(const auto& records, auto flag) {
    vx_vector<int> ids;
    for (int id = 1; id <= vx_count(records); ++id) {
      if (!records[id - 1].is_deleted() && records[id - 1].flags.any(flag)) ids.push_back(id);
    }
    return ids;
  }

  // ---- The host.

  bool is_overdue() const {
    const double now = vx_wall_clock();
    return counting_ ? now > store_.after_prevention_deadline
                     : now - start_time_ > store_.time_budget - store_.time_budget_spent;
  }

  bool must_stop(bool read_clock) {
    interrupted_ = interrupted_ || kelvra_mpp_is_interrupted(store_);
    stopped_ = stopped_ || interrupted_ || (read_clock && is_overdue());
    return stopped_;
  }

  // False when the time is up.
  bool admit_candidate() {
    stopped_ = ++candidate_count_ % kCandidatesPerClock == 0 && is_overdue();
    if (!stopped_) count_tests(1);
    return !stopped_;
  }

  void count_tests(int count) {
    store_.intersection_test_count += std::min(count, INT32_MAX - store_.intersection_test_count);
  }

  void send_progress(int round) {
    if (store_.verbose == 0) return;
    const double step = (store_.progress_end - store_.progress_start) / kProgressSteps;
    const double percent = std::trunc(std::trunc(store_.progress_start) + round * step);
    if (std::exchange(last_progress_, percent) == percent) return;
    const int own_percent = 100 * (round - 1) / kCountRound;
    kelvra_mpp_send(store_, kelvra_mpp_message::progress, {}, {&percent, 1},
                    "Progress : %.2lf%%  (post processing progress : %.2lf%%)\n", percent, 1.0 * own_percent);
  }

  // The mesh that the host gets is counted anew once every pass has changed it: these are the loop's own figures.
  void report() {
    store_.intersection_count = count_marked_elements();
    send_progress(kCountRound + 1);
    kelvra_mpp_statistic(store_, "intersection_tested.count", store_.intersection_test_count);
    kelvra_mpp_statistic(store_, "intersection_first.count", first_count_);
    kelvra_mpp_statistic(store_, "intersection.count", store_.intersection_count);
  }

  kelvra_mpp& store_;
  const int initial_count_;  // of elements
  double last_progress_;
  double start_time_ = 0;
  bool stopped_ = false;      // by the host or the clock
  bool interrupted_ = false;  // by the host
  bool counting_ = false;     // what remains, without correcting it
  bool met_contact_ = false;  // in any round or the count: a crossing, a touch, a pair given up or exempt
  int first_count_ = 0;

  kelvra_mpp_prevention_params params_;
  int round_stamp_ = 0;      // the round tests what has this stamp or a later one
  vx_vector<int> reopened_;  // and, in the last round, these elements; ascending
  bool tested_any_ = false;
  vx_unique<kelvra_mpp_screening> screening_;  // during the first round

  int compact_entry_count_ = 0;
  int grid_sized_for_ = 0;  // elements
  int visit_ = 0;  // numbers the queries
  int candidate_count_ = 0;
};

}  // namespace

vx_status kelvra_mpp_intersection_loop(kelvra_mpp& store) {
  if (!store.element_grid) return VX_ERROR;
  const double start = vx_wall_clock();
  const vx_on_exit release([&] {
    store.element_grid.reset();
    store.prevention_seconds = vx_wall_clock() - start;
  });
  return prevention_loop(store).run();
}
