// After the repairs, each declaration is matched again: the curves of its two sides are cut into pieces, the pairing
// of pieces that is nearest under the transformation is searched among a bounded number of covering combinations, and
// the best is read back into the model. A declaration that cannot be matched is dropped and counted.
#include "dravel/model/model.h"
#include "dravel/periodicity/periodicity.h"

namespace {

constexpr int kMaxCombinations = 50;
// Above this many periodic tolerances, the best match is reported as poor.
constexpr double kPoorMatch = 10;
constexpr int kFaceFailureCode = 8005, kEdgeFailureCode = 8006;
constexpr int kDonePairSubBuckets = 3;

const dravel_session& session_of(const dravel_model& model) { return *model.session; }

// ---- One combination ----

struct evaluation {
  double total = 0;
  double largest = 0;
  bool incoherent = false;
  bool cut_short = false;  // by the tolerance, or once it could no longer be the best
};

struct search_state {
  double best_total = vx_infinity;
  bool best_complete = false;
};

// Matches the pieces of every pair of consecutive trial points along the entries of one kind.
vx_status evaluate_pass(dravel_recovery& work, int pass, const search_state& best, evaluation& result) {
  const dravel_model& model = *work.model;
  const double tolerance = session_of(model).periodic_tolerance;
  for (const int side : {0, 1}) {
    const int sign = side == 0 ? 1 : -1;
    for (dravel_entry& entry : work.entries[side]) {
      if ((entry.kind == dravel_entry_border) != (pass == 0)) continue;
      int a = 0, b = 0;
      while (dravel_edges_bis_next_pair(work, entry, a, b)) {
        VX_TRY(dravel_periodicity_pair_pieces(work, a, b, pass, sign));
        const int count1 = vx_count(work.pairing[0]), count2 = vx_count(work.pairing[1]);
        if (count1 != count2) {
          dravel_trace(model, pass == 0 ? "changing combination because of incoherency\n"
                                        : "  V0 : changing combination because of incoherency\n");
          result.incoherent = true;
          return VX_OK;
        }
        if (pass == 0 && count1 == 0) continue;
        double sum = 0, largest = 0;
        VX_TRY(dravel_periodicity_match_pieces(work, sum, largest));
        result.largest = std::max(result.largest, largest);
        result.total += sum;
        // A partial total only ends the evaluation against a best that was complete.
        if (result.largest > tolerance || (best.best_complete && !(result.total < best.best_total))) {
          result.cut_short = true;
          return VX_OK;
        }
      }
    }
  }
  return VX_OK;
}

vx_status evaluate(dravel_recovery& work, const search_state& best, evaluation& result) {
  VX_TRY(evaluate_pass(work, 0, best, result));
  if (result.incoherent || result.cut_short) return VX_OK;
  return evaluate_pass(work, 1, best, result);
}

// A combination cut short never beats a complete one. One with a pair of trial points that no piece joins has an
// infinite total, and never wins.
bool is_better(const evaluation& candidate, const search_state& best) {
  if (candidate.incoherent || !(candidate.total < vx_infinity)) return false;
  const bool complete = !candidate.cut_short;
  if (complete != best.best_complete) return complete;
  return candidate.total < best.best_total;
}

void end_evaluation(dravel_recovery& work, const evaluation& result, search_state& best) {
  const int rows = work.total_entries();
  work.done_pairs = vx_hash2_int_pair(kDonePairSubBuckets, rows, kDonePairSubBuckets * rows);
  for (auto& pieces : work.pairing) pieces.clear();
  if (is_better(result, best)) {
    std::swap(work.best, work.current);
    best.best_total = result.total;
    best.best_complete = !result.cut_short;
  }
  work.current.clear();
  for (auto& side : work.entries) {
    for (dravel_entry& entry : side) std::fill(entry.done.begin(), entry.done.end(), 0);
  }
}

double liberty_degree(const dravel_recovery& work) {
  double product = 1;
  for (int j = 0; j < work.extremities; ++j) product *= work.trials[j].image_count;
  return product;
}

// Walks the combinations; answers how many were tried.
vx_status search(dravel_recovery& work, search_state& best, int& tried) {
  const dravel_model& model = *work.model;
  const double scale = std::min(double{kMaxCombinations}, liberty_degree(work));
  int printed = -1;
  tried = 0;
  for (int next = dravel_periodicity_next_combination(work, dravel_combination_mode::test); next == 0;) {
    const int percentage = vx_to_int(tried * 100 / scale);
    if (percentage != printed) {
      dravel_trace(model, "complex periodicity recovery progress : %ld %%\n", percentage);
      printed = percentage;
    }
    ++tried;
    dravel_trace(model, "cbi %ld\n", tried);
    evaluation result;
    VX_TRY(evaluate(work, best, result));
    end_evaluation(work, result, best);
    if (tried == kMaxCombinations || model.periodicity->stop_threshold >= best.best_total) break;
    if (tried == 1) {
      next = dravel_periodicity_next_combination(work, dravel_combination_mode::pairs_second);
      continue;
    }
    if (tried == 2) {
      for (int j = 0; j < work.extremities; ++j) {
        if (work.fixed[j] <= 0) work.choice[j] = 0;
      }
    }
    next = dravel_periodicity_next_combination(work, dravel_combination_mode::advance);
  }
  return VX_OK;
}

vx_status build_entries(dravel_recovery& work, bool& removed) {
  removed = false;
  if (!work.is_face) {
    VX_TRY(dravel_periodicity_edges_bis_from_edges(work, 0, 0));
    return dravel_periodicity_edges_bis_from_edges(work, 1, vx_count(work.entries[0]));
  }
  VX_TRY(dravel_periodicity_edges_bis_from_faces(work, 0, 0, removed));
  if (removed) return VX_OK;
  return dravel_periodicity_edges_bis_from_faces(work, 1, vx_count(work.entries[0]), removed);
}

vx_status prepare_search(dravel_recovery& work) {
  const int entries = work.total_entries();
  work.choice.assign(work.extremities, 0);
  work.fixed.assign(work.extremities, 0);
  work.active.assign(work.trials.size(), 0);
  // A declaration with nothing left on either side cannot be matched.
  if (entries == 0) return VX_NO_MEMORY;
  work.done_pairs = vx_hash2_int_pair(kDonePairSubBuckets, entries, kDonePairSubBuckets * entries);
  return VX_OK;
}

void keep_distance(dravel_periodicity& periodicity, double distance) {
  periodicity.distances.push_back(distance);
  periodicity.largest_distance = std::max(periodicity.largest_distance, distance);
}

// ---- The declarations in turn ----

void report_failure(dravel_model& model, const dravel_group& group, int number, bool is_face) {
  const dravel_session& session = session_of(model);
  if (session.step_verbosity == 0) return;
  vx_vector<int32_t> data{number};
  for (const auto& ids : group.declared) {
    data.push_back(vx_count(ids));
    data.insert(data.end(), ids.begin(), ids.end());
  }
  dravel_report(session, is_face ? kFaceFailureCode : kEdgeFailureCode, data, {},
                is_face ? "Face periodicity #%ld cannot be respected\n" : "Edge periodicity #%ld cannot be respected\n",
                number);
}

vx_status respect_group(dravel_model& model, int index, bool is_face) {
  dravel_periodicity& periodicity = *model.periodicity;
  vx_vector<dravel_group>& groups = is_face ? periodicity.face_groups : periodicity.edge_groups;
  bool failed = !groups[index].valid;
  if (!failed) {
    const vx_status status = dravel_periodicity_recover(model, groups[index], is_face, index);
    failed = status != VX_OK || periodicity.failed;
  }
  if (!failed) return VX_OK;
  ++periodicity.failure_count;
  report_failure(model, groups[index], index + 1, is_face);
  periodicity.failed = false;
  return VX_OK;
}

// Recovers the declarations that share a side one after the other, so that the cuts made for one are seen by the
// next, starting from the first one left and spreading through the sides that each reaches.
vx_status respect(dravel_model& model, bool is_face) {
  if (!model.periodicity) return VX_ERROR;
  dravel_periodicity& periodicity = *model.periodicity;
  const vx_vector<dravel_group>& groups = is_face ? periodicity.face_groups : periodicity.edge_groups;
  vx_int_array pending(groups.size());
  for (int i = 0; i < vx_count(pending); ++i) pending[i] = i;
  vx_int_array queue;
  queue.reserve(std::max(is_face ? periodicity.face_side_ids : periodicity.edge_side_ids, 1));
  while (!pending.empty()) {
    if (queue.empty()) queue.push_back(groups[pending.front()].side_ids[0]);
    const int shared = queue.front();
    for (size_t p = 0; p < pending.size();) {
      const int index = pending[p];
      const auto [first, second] = groups[index].side_ids;
      if (first != shared && second != shared) {
        ++p;
        continue;
      }
      VX_TRY(respect_group(model, index, is_face));
      if (first == shared) queue.push_back(second);
      if (second == shared) queue.push_back(first);
      pending[p] = pending.back();
      pending.pop_back();
    }
    queue.front() = queue.back();
    queue.pop_back();
  }
  return VX_OK;
}

// Global curve ids of the curves made from each periodic edge, which the edge declarations are matched on.
void list_edge_curves(dravel_model& model) {
  dravel_periodicity& periodicity = *model.periodicity;
  periodicity.edge_curves = vx_hash2_int_int(1, periodicity.edge_ids.size(), periodicity.edge_ids.size());
  for (const dravel_face& face : model.live_faces()) {
    for (const dravel_curve& curve : face.all_curves()) {
      if (curve.key == 0) continue;
      const int id = model.edge_input_ids.get(curve.key);
      if (periodicity.edge_ids.contains(id)) periodicity.edge_curves.insert(id, dravel_global_curve_of(curve).id);
    }
  }
}

}  // namespace

vx_status dravel_periodicity_recover(dravel_model& model, dravel_group& group, bool is_face, int index) {
  if (!model.periodicity) return VX_ERROR;
  dravel_periodicity& periodicity = *model.periodicity;
  dravel_recovery work{.model = &model, .group = &group, .is_face = is_face};
  dravel_trace(model, "Initializing the edges_bis array\n");
  bool removed = false;
  VX_TRY(build_entries(work, removed));
  if (removed) {
    dravel_trace(model, "periodic entities removed : keep going without this periodicity requirement\n");
    return VX_OK;
  }
  work.trials.reserve(work.total_entries());
  dravel_trace(model, "Completing the edges_bis array, construction of the trial_points array\n");
  VX_TRY(dravel_periodicity_build_trial_points(work));
  VX_TRY(prepare_search(work));
  dravel_trace(model, "Liberty degre number : %ld\n", vx_to_int(liberty_degree(work)));
  dravel_trace(model, "Covering combination :\n");
  if (dravel_periodicity_prepare_combinations(work) != VX_OK) return periodicity.failed ? VX_OK : VX_ERROR;

  search_state best;
  int tried = 0;
  VX_TRY(search(work, best, tried));
  const double tolerance = session_of(model).periodic_tolerance;
  if (tried > 0 && best.best_total > kPoorMatch * tolerance) {
    dravel_info(model, 0, "The distance between the periodic entities is too high (%e > %e)\n", best.best_total,
                kPoorMatch * tolerance);
  }
  if (tried == 0) {
    dravel_info(model, dravel_announcement_verbosity,
                "No combination covered by the algorithm for %s periodicity %ld\n", is_face ? "face" : "edge", index);
    periodicity.failed = true;
    return VX_OK;
  }
  dravel_trace(model, "complex periodicity recovery progress : 100%%\n");
  dravel_trace(model, "reading history\n");
  const vx_status status = dravel_periodicity_read_history(work);
  // Kept also for a declaration that the reading dropped: each level of a rerun keeps its own.
  if (status == VX_OK) keep_distance(periodicity, best.best_total);
  return status;
}

vx_status dravel_periodicity_respect_edges(dravel_model& model) { return respect(model, false); }

vx_status dravel_periodicity_respect_faces(dravel_model& model) { return respect(model, true); }

vx_status dravel_periodicity_recover(dravel_model& model) {
  dravel_periodicity& periodicity = *model.periodicity;
  dravel_periodicity_free_links(periodicity);
  periodicity.failure_count = 0;
  periodicity.failed = false;
  periodicity.recovering = true;
  periodicity.rerun_limit = 10;
  periodicity.distances.clear();
  periodicity.largest_distance = 0;
  const bool has_groups = !periodicity.edge_groups.empty() || !periodicity.face_groups.empty();
  if (has_groups && periodicity.edge_declarations != 0) list_edge_curves(model);
  if (!periodicity.edge_groups.empty()) VX_TRY(dravel_periodicity_respect_edges(model));
  if (!periodicity.face_groups.empty()) VX_TRY(dravel_periodicity_respect_faces(model));
  dravel_periodicity_print_stats(model);
  return VX_OK;
}
