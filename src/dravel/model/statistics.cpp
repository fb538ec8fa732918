/*
 * Sorts the faces and curves of a model into categories and reports the numbers. Counting walks
 * the faces and their curves, fills model.statistics.categories and ends with a trace at verbosity
 * 20. The summary works from what is stored there, with the main counts at verbosity 5 and the
 * details at 10, and passes many of the numbers on as keyed statistics. It counts nothing itself,
 * so counting has to run first, and again after a change, for the summary to show the present
 * state.
 */
#include "dravel/model/model.h"

namespace {

void count_by_flags(const dravel_curve& curve, dravel_categories& n) {
  // Micro is counted before the boundary test, so an internal micro curve raises both micro_curves
  // and internal_curves. The counts after the test concern boundary curves alone.
  n.micro_curves += curve.flags.any(dravel_curve_flag::micro);
  if (curve.flags.none(dravel_curve_flag::boundary)) {
    ++n.internal_curves;
    return;
  }
  n.degenerated_curves += curve.is_degenerated();
  n.small_curves += curve.flags.any(dravel_curve_flag::small);
  // A degenerated curve was counted above and is kept out of the closed ones, so one curve does
  // not raise both counters.
  if (!curve.is_degenerated() && dravel_is_closed_in_space(curve)) {
    ++n.closed_curves;
    dravel_trace(curve, "cloc @%ld (%ld)\n", curve.face->number, dravel_global_point_at(curve, 0).id);
  }
}

void count_by_order(const dravel_curve& curve, dravel_categories& n) {
  const int order = dravel_global_curve_of(curve).live_count;
  // An order of 2 adds to neither counter. An order of 0 fails both tests too, so the division
  // below has at least 3 under it.
  n.free_curves += order == 1 && curve.flags.any(dravel_curve_flag::boundary);
  if (order >= 3) {
    ++n.high_order_curves;
    // An edge is met once through each of its live curves, so a curve adds just its share: at
    // order 3, three curves add 1/3 each and make one edge. Written as 1 instead of 1.0, the
    // division would be one of integers and give 0.
    n.high_order_edges += 1.0 / order;
  }
}

// The shares of an edge can add up to just under 1.
int high_order_edge_count(const dravel_categories& n) { return vx_to_int(std::round(n.high_order_edges)); }

void trace_categories(const dravel_model& model, const dravel_categories& n) {
  const auto line = [&](const char* format, auto... counts) { dravel_info(model, 20, format, counts...); };
  line("degen : %ld\n", n.degenerated_curves);
  line("internal : %ld\n", n.internal_curves);
  line("uv wrong : %ld\n", n.uv_wrong_faces);
  line("collapsed curves : %ld\n", n.collapsed_curves);
  line("free curves : %ld\n", n.free_curves);
  line("high order (>2) curves : %ld (%ld edges)\n", n.high_order_curves, high_order_edge_count(n));
  line("closed curves : %ld\n", n.closed_curves);
  line("micro curves : %ld\n", n.micro_curves);
  line("small curves : %ld\n", n.small_curves);
  line("micro faces : %ld\n", n.micro_faces);
  line("uv tight faces : %ld\n", n.corrected_tight_faces);
  line("REMOVED faces : %ld\n", n.removed_faces);
}

const char* marker(int count) { return count != 0 ? "**" : "  "; }

void print_main_counts(const dravel_model& model) {
  const dravel_statistics& s = model.statistics;
  const dravel_categories& n = s.categories;
  dravel_session& session = *model.session;
  dravel_info(model, 5, "Summary : \n");
  dravel_info(model, 5, "%s Free curves : %ld\n", marker(n.free_curves), n.free_curves);
  dravel_statistic(session, "free_curve.count", n.free_curves);
  dravel_info(model, 5, "%s High order (>2) curves : %ld (%ld edges)\n", marker(n.high_order_curves),
              n.high_order_curves, high_order_edge_count(n));
  dravel_statistic(session, "high_order_curve.count", n.high_order_curves);
  dravel_statistic(session, "high_order_edge.count", high_order_edge_count(n));
  dravel_info(model, 5, "%s Removed faces : %ld\n", marker(n.removed_faces), n.removed_faces);
  dravel_statistic(session, "removed_face.count", n.removed_faces);
  dravel_statistic(session, "removed_face_duplicate.count", s.removed_duplicate_faces);
  dravel_statistic(session, "removed_face_collapsed.count", s.removed_collapsed_faces);
  dravel_statistic(session, "removed_face_undefined.count", s.removed_undefined_faces);
  dravel_statistic(session, "suspect_face_definition.count", s.suspect_face_definitions);
  dravel_statistic(session, "support.removed_self_intersection.count", s.removed_self_intersections);
  dravel_statistic(session, "support.remaining_self_intersection.count", s.remaining_self_intersections);
  dravel_statistic(session, "support.filtered_vertex.count", s.filtered_support_vertices);
  // Both values are reals sent straight through dravel_say, so the test on valid is made here.
  if (session.valid != 0) {
    constexpr const char* kRealStatistic = "VALID.Dravel.%s = %e\n";
    dravel_say(session, kRealStatistic, "support.filtering_eps", s.support_filtering_eps);
    dravel_say(session, kRealStatistic, "support.filtering_eps.relative", s.support_filtering_eps / model.size);
  }
  dravel_info(model, 5, "   Corrected tight faces : %ld\n", n.corrected_tight_faces);
}

void print_details(const dravel_model& model) {
  const dravel_categories& n = model.statistics.categories;
  // A row with a null key is printed but not passed on as a statistic.
  const struct {
    const char* format;
    int count;
    const char* key;
  } details[] = {
      {"   Collapsed curves : %ld\n", n.collapsed_curves, "collapsed_curve.count"},
      {"   Closed curves : %ld\n", n.closed_curves, "closed_curve.count"},
      {"   Internal curves : %ld\n", n.internal_curves, "internal_curve.count"},
      {"   Degenerated curves : %ld\n", n.degenerated_curves, nullptr},
      {"   Micro curves : %ld\n", n.micro_curves, "micro_curve.count"},
      {"   Small curves : %ld\n", n.small_curves, nullptr},
      {"   Internal points : %ld\n", n.internal_points, "internal_point.count"},
      {"   Micro faces : %ld\n", n.micro_faces, nullptr},
      {"   UV wrong faces : %ld\n", n.uv_wrong_faces, nullptr},
  };
  for (const auto& [format, count, key] : details) {
    dravel_info(model, 10, format, count);
    if (key) dravel_statistic(*model.session, key, count);
  }
}

}  // namespace

void dravel_count_categories(dravel_model& model) {
  // The assignment resets the stored categories and yields a reference to them, so a second count
  // starts from zero. The counters outside categories, which the repair steps raise, keep their
  // values.
  dravel_categories& n = model.statistics.categories = {};
  for (const dravel_face& face : model.all_faces()) {
    n.uv_wrong_faces += face.flags.none(dravel_face_flag::domain_closed);
    n.corrected_tight_faces += face.flags.any(dravel_face_flag::rescaled);
    n.removed_faces += !face.is_live();
    for (const dravel_curve& curve : face.all_curves()) {
      if (curve.is_internal_point()) {
        ++n.internal_points;
      } else if (!curve.is_live()) {
        ++n.collapsed_curves;
      } else {
        count_by_flags(curve, n);
      }
      // This test stands apart from the chain above: a curve counted as collapsed or as an
      // internal point still counts by order when it is live in space.
      if (curve.is_live_in_space()) count_by_order(curve, n);
    }
  }
  trace_categories(model, n);
}

void dravel_model_print_summary(const dravel_model& model) {
  print_main_counts(model);
  print_details(model);
  const int conflicts = model.statistics.required_discretization_conflicts;
  // The readable line appears only when there are conflicts, while a count of 0 is still passed on
  // as a statistic.
  if (conflicts != 0) dravel_say(*model.session, "   Required discretization conflicts : %ld\n", conflicts);
  dravel_statistic(*model.session, "required_discretization_conflict.count", conflicts);
}
