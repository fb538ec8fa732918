// For one pair of consecutive trial points of a combination: the stretches of curve that join them on their side and
// join their images on the other, and the one-to-one pairing of those stretches that is nearest under the
// transformation.
#include "dravel/model/model.h"
#include "dravel/periodicity/periodicity.h"

namespace {

// Accepted curves between two extremities; more are not expected.
constexpr int kCandidateRoom = 8;

const dravel_model& model_of(const dravel_recovery& work) { return *work.model; }

// The key is the entry's number together with the pair, so two trial points already joined along
// one curve can still be joined along another. The marks are set in
// dravel_periodicity_match_pieces.
bool is_done(const dravel_recovery& work, const dravel_entry& entry, int p, int q) {
  return work.done_pairs.contains(entry.number, {p, q});
}

// A number the entry does not hold gives 0, the same answer as for its first point, so callers
// must pass a number that lies on the entry.
int position_of(const dravel_entry& entry, int number) {
  const auto found = std::find(entry.points.begin(), entry.points.end(), number);
  return found == entry.points.end() ? 0 : static_cast<int>(found - entry.points.begin());
}

// `from` and `to` are positions in entry.points, not trial numbers; `from` greater than `to` means
// the piece is walked against the order of the entry.
dravel_piece make_piece(const dravel_entry& entry, int entry_index, int side, int from, int to) {
  return {entry_index, side, {from, to}, {entry.points[from], entry.points[to]}};
}

// A whole curve from one extremity to the other, or to itself round a closed curve.
dravel_piece whole_curve_piece(const dravel_entry& entry, int entry_index, int side, int p, int q) {
  const int last = vx_count(entry.points) - 1;
  // Only the first point is compared, so the caller must already know that the curve joins p and
  // q. With five points the positions are {0, 4} when the curve starts at p and {4, 0} when it
  // starts at q. Round a closed curve p equals q and the first form is taken.
  return entry.points[0] == p ? dravel_piece{entry_index, side, {0, last}, {p, q}}
                              : dravel_piece{entry_index, side, {last, 0}, {p, q}};
}

dravel_piece reversed(const dravel_piece& piece) {
  return {piece.entry, piece.side, {piece.positions[1], piece.positions[0]}, {piece.trials[1], piece.trials[0]}};
}

// Pass 0 takes the border entries and any other pass takes the rest, so no entry is offered in
// both.
bool pass_takes(int pass, int kind) { return pass == 0 ? kind == dravel_entry_border : kind != dravel_entry_border; }

// The curves that join two extremities, in the order of the first one's curves.
vx_status pieces_between_extremities(dravel_recovery& work, const dravel_trial_point& p, const dravel_trial_point& q,
                                     int pass, int side, vx_vector<dravel_piece>& pieces) {
  const dravel_model& model = model_of(work);
  vx_int_set q_curves;
  for (const int slot : model.global_points[q.point_id].curves) q_curves.insert(model.global_curves.id(slot));
  vx_int_set accepted(kCandidateRoom);
  for (const int slot : model.global_points[p.point_id].curves) {
    const int id = model.global_curves.id(slot);
    // A curve must be listed at both points, and one listed twice at the first point is taken
    // once.
    if (!q_curves.contains(id) || accepted.contains(id)) continue;
    const dravel_curve* curve = model.curve_of(id);
    // A closed curve can only join a point to itself, and an open one only two different points; a
    // curve whose form does not suit the pair is left out.
    if (!curve || dravel_is_closed_in_space(*curve) != (p.point_id == q.point_id)) continue;
    // A curve without an entry on this side is no error here, it is just not a candidate.
    const int* index = work.entry_of_curve[side].find(curve->global_curve);
    if (!index) continue;
    const dravel_entry& entry = work.entries[side][*index];
    if (!pass_takes(pass, entry.kind) || is_done(work, entry, p.number, q.number)) continue;
    accepted.insert(id);
  }
  const bool closed = p.number == q.number;
  for (const int id : accepted) {
    const int* index = work.entry_of_curve[side].find(model.curve_of(id)->global_curve);
    if (!index) return VX_ERROR;
    const dravel_piece piece = whole_curve_piece(work.entries[side][*index], *index, side, p.number, q.number);
    pieces.push_back(piece);
    // A closed curve can be followed both ways and its image may run in either, so both directions
    // are offered. They must stay next to each other: dravel_periodicity_match_pieces skips every
    // second row when closed_piece is set.
    if (closed) pieces.push_back(reversed(piece));
  }
  work.closed_piece = closed;
  return VX_OK;
}

// From a projection to an extremity at an end of its curve; `from_projection` tells which of the two comes first.
vx_status pieces_to_end(dravel_recovery& work, const dravel_trial_point& projection, const dravel_trial_point& end,
                        bool from_projection, int side, vx_vector<dravel_piece>& pieces) {
  const int* index = work.entry_of_curve[side].find(projection.curve->global_curve);
  if (!index) return VX_ERROR;
  const dravel_entry& entry = work.entries[side][*index];
  const int last = vx_count(entry.points) - 1;
  const int inner = position_of(entry, projection.number);
  // An extremity that is not the curve's first point is taken to be its last, so `end` must be one
  // of the two ends of the projection's curve.
  const int at_end = dravel_global_point_at(*projection.curve, 0).id == end.point_id ? 0 : last;
  const auto add = [&](int end_position) {
    pieces.push_back(from_projection ? make_piece(entry, *index, side, inner, end_position)
                                     : make_piece(entry, *index, side, end_position, inner));
  };
  add(at_end);
  // On a closed curve both ends are the same point, which the projection reaches by two different
  // ways. With positions 0 to 4 and the projection at 1, the stretches are 1 to 0 and 1 to 4.
  if (dravel_is_closed_in_space(*projection.curve)) add(at_end == 0 ? last : 0);
  return VX_OK;
}

vx_status pieces_between_projections(dravel_recovery& work, const dravel_trial_point& p, const dravel_trial_point& q,
                                     int side, vx_vector<dravel_piece>& pieces) {
  // Projections on different curves have no stretch in common: the list stays empty and the status
  // is still VX_OK.
  if (p.curve != q.curve) return VX_OK;
  const int* index = work.entry_of_curve[side].find(p.curve->global_curve);
  if (!index) return VX_ERROR;
  const dravel_entry& entry = work.entries[side][*index];
  if (is_done(work, entry, p.number, q.number)) return VX_OK;
  pieces.push_back(make_piece(entry, *index, side, position_of(entry, p.number), position_of(entry, q.number)));
  return VX_OK;
}

// Whether an active trial point lies strictly inside the piece.
bool passes_over_active(const dravel_recovery& work, const dravel_piece& piece) {
  const dravel_entry& entry = work.entry_of(piece);
  const auto [from, to] = piece.positions;
  // With equal positions the step would be -1 and the walk would start below `to`, so it would
  // never meet it and would run off the front of entry.points.
  if (from == to) return false;
  const int step = to > from ? 1 : -1;
  for (int p = from + step; p != to; p += step) {
    // Trial numbers start at 1 and `active` is indexed from 0. For positions {1, 4} the points at
    // 2 and 3 are tested, for {4, 1} those at 3 and 2; the ends of the piece do not count.
    if (work.active[entry.points[p] - 1]) return true;
  }
  return false;
}

void drop_pieces_over_active(const dravel_recovery& work, vx_vector<dravel_piece>& pieces) {
  for (size_t i = 0; i < pieces.size();) {
    if (!passes_over_active(work, pieces[i])) {
      ++i;
      continue;
    }
    // The last piece fills the gap and is tested next, since i does not move. The two directions
    // of a closed curve pass over the same points and so are dropped together, which keeps the
    // remaining couples adjacent: A A' B B' without A becomes B' A' B, and without A' it becomes
    // B' B.
    pieces[i] = pieces.back();
    pieces.pop_back();
  }
}

// ---- Distances ----

// The points of a piece, from its first trial point to its second, with the projections in their exact places.
vx_vector<vec3> piece_points(const dravel_recovery& work, const dravel_piece& piece) {
  const dravel_curve& curve = *work.entry_of(piece).curve;
  const dravel_trial_point &from = work.trial(piece.trials[0]), &to = work.trial(piece.trials[1]);
  const bool forward = piece.positions[0] < piece.positions[1];
  const bool from_inner = from.kind == dravel_trial_projection, to_inner = to.kind == dravel_trial_projection;
  vx_vector<vec3> points;
  if (from_inner && to_inner && from.segment == to.segment) return {from.xyz, to.xyz};
  if (from_inner) points.push_back(from.xyz);
  // Segment k runs from curve point k to k + 1. Going forward from a projection in segment 3 to
  // one in segment 6 adds points 4, 5 and 6 between them; going backward from 6 to 3 adds 6, 5 and
  // 4. An extremity starts or stops the walk at the curve's own first or last point.
  const int start = from_inner ? (forward ? from.segment + 1 : from.segment) : (forward ? curve.first : curve.last);
  const int stop = to_inner ? (forward ? to.segment : to.segment + 1) : (forward ? curve.last : curve.first);
  const int step = forward ? 1 : -1;
  for (int k = start; forward ? k <= stop : k >= stop; k += step) points.push_back(curve.points[k].xyz);
  if (to_inner) points.push_back(to.xyz);
  return points;
}

// The largest distance from the inner points of `from` to the polyline `onto`, each walk going on from where the
// previous one stopped.
double directed_distance(const vx_vector<vec3>& from, const vx_vector<vec3>& onto) {
  double largest = 0;
  const int segments = vx_count(onto) - 1;
  // This only grows and is kept from one point to the next, so both polylines must run in the same
  // direction.
  int at = 0;
  const auto distance_to = [&](vec3 p, int s) { return std::sqrt(vx_point_segment_dist2(p, onto[s], onto[s + 1])); };
  // The two end points are not measured; a piece of two points therefore gives 0.
  for (size_t i = 1; i + 1 < from.size(); ++i) {
    if (segments < 1) {
      largest = std::max(largest, onto.empty() ? 0.0 : distance(from[i], onto[0]));
      continue;
    }
    double best = distance_to(from[i], at);
    while (at + 1 < segments) {
      const double next = distance_to(from[i], at + 1);
      // The walk stops at the first segment that is farther than the current one, while an equal
      // distance lets it go on. For distances 0.5, 0.2, 0.3 the answer is 0.2 and the next point
      // starts from the second segment.
      if (next > best) break;
      best = next;
      ++at;
    }
    largest = std::max(largest, best);
  }
  return largest;
}

vx_status transformed(const dravel_transformation_ref& carry, vx_vector<vec3>& points) {
  for (vec3& point : points) {
    vec3 image;
    // A failure leaves the points before this one already transformed, so the caller must drop the
    // whole list.
    VX_TRY(carry.apply(point, image));
    point = image;
  }
  return VX_OK;
}

// ---- Pairing ----

// The first least-cost one-to-one assignment of the rows of a cost matrix to distinct columns, rows in order and
// columns ascending. A branch is cut when its cost, with the least that each remaining row can add, already reaches
// the best: costs are never negative, so it cannot hold a strictly better assignment. The bound is summed row after
// row as the costs of an assignment are, so that rounding keeps it below every completion.
class assignment_search {
 public:
  // The costs are held by reference and must outlive the search. There must be at least as many
  // columns as rows, otherwise no assignment is complete, the cost stays infinite and the columns
  // stay -1.
  assignment_search(int rows, int columns, const vx_vector<double>& costs)
      : rows_(rows), columns_(columns), costs_(costs), taken_(columns, 0), current_(rows, -1), best_(rows, -1) {
    least_.reserve(rows);
    for (int r = 0; r < rows; ++r) {
      double least = vx_infinity;
      for (int c = 0; c < columns; ++c) least = std::min(least, cost(r, c));
      least_.push_back(least);
    }
  }

  double run() {
    descend(0, 0);
    return best_cost_;
  }
  const vx_vector<int>& columns() const { return best_; }

 private:
  double cost(int row, int column) const { return costs_[static_cast<size_t>(row) * columns_ + column]; }

  double bound(int row, double cost_so_far) const {
    for (int r = row; r < rows_; ++r) cost_so_far += least_[r];
    return cost_so_far;
  }

  void descend(int row, double cost_so_far) {
    if (row == rows_) {
      // The strict comparison keeps the first of several equal assignments. For the rows {1, 2}
      // and {1, 5}, columns 0 and 1 are found first with cost 6, then columns 1 and 0 replace them
      // with cost 3.
      if (cost_so_far < best_cost_) best_cost_ = cost_so_far, best_ = current_;
      return;
    }
    if (bound(row, cost_so_far) >= best_cost_) return;
    for (int c = 0; c < columns_; ++c) {
      if (taken_[c]) continue;
      taken_[c] = 1;
      current_[row] = c;
      descend(row + 1, cost_so_far + cost(row, c));
      // Only the mark has to be undone: current_[row] is overwritten by the next column, and it is
      // copied only when every row has been set.
      taken_[c] = 0;
    }
  }

  int rows_, columns_;
  const vx_vector<double>& costs_;
  vx_vector<char> taken_;
  vx_vector<int> current_, best_;
  vx_vector<double> least_;
  double best_cost_ = vx_infinity;
};

}  // namespace

vx_status dravel_periodicity_side_pieces(dravel_recovery& work, int p, int q, int pass, int side) {
  // Only the case of two extremities sets this again. After dravel_periodicity_pair_pieces it
  // tells what the second call found, the one for the images.
  work.closed_piece = false;
  vx_vector<dravel_piece> pieces;
  const dravel_trial_point &from = work.trial(p), &to = work.trial(q);
  const bool from_end = from.kind == dravel_trial_extremity, to_end = to.kind == dravel_trial_extremity;
  if (from_end && to_end) {
    VX_TRY(pieces_between_extremities(work, from, to, pass, side, pieces));
  } else if (to_end) {
    VX_TRY(pieces_to_end(work, from, to, true, side, pieces));
  } else if (from_end) {
    // The projection is passed first in both mixed cases; the flag keeps the piece itself running
    // from p to q.
    VX_TRY(pieces_to_end(work, to, from, false, side, pieces));
  } else {
    VX_TRY(pieces_between_projections(work, from, to, side, pieces));
  }
  work.pairing[side] = std::move(pieces);
  return VX_OK;
}

vx_status dravel_periodicity_pair_pieces(dravel_recovery& work, int a, int b, int pass, int sign) {
  for (auto& pieces : work.pairing) pieces.clear();
  // A positive sign means that a and b lie on side 0 and their images on side 1; otherwise the
  // sides are exchanged.
  const int own = sign > 0 ? 0 : 1;
  VX_TRY(dravel_periodicity_side_pieces(work, a, b, pass, own));
  VX_TRY(dravel_periodicity_side_pieces(work, work.image_of(a), work.image_of(b), pass, 1 - own));
  for (auto& pieces : work.pairing) drop_pieces_over_active(work, pieces);
  return VX_OK;
}

vx_status dravel_periodicity_piece_distance(dravel_recovery& work, const dravel_piece& first,
                                            const dravel_piece& second, double& distance) {
  // piece_points dereferences the curve of the entry, so an entry without one has to be refused
  // first.
  if (!work.entry_of(first).curve || !work.entry_of(second).curve) return VX_ERROR;
  vx_vector<vec3> from = piece_points(work, first), onto = piece_points(work, second);
  // The transformation goes from side 0 to side 1, so `first` must be the piece of side 0. The
  // distance is then measured on side 1.
  VX_TRY(transformed(work.group->forward, from));
  // Each direction alone can miss a bulge of the other polyline, so the larger of the two counts.
  distance = std::max(directed_distance(from, onto), directed_distance(onto, from));
  return VX_OK;
}

vx_status dravel_periodicity_match_pieces(dravel_recovery& work, double& sum, double& largest) {
  const vx_vector<dravel_piece>&ones = work.pairing[0], &twos = work.pairing[1];
  const int count1 = vx_count(ones), count2 = vx_count(twos);
  largest = 0;
  sum = vx_infinity;
  if (count1 == 0 && count2 == 0) return VX_OK;
  // The smaller side gives the rows, as the search needs. With three pieces on side 0 and two on
  // side 1 there are 2 rows and 3 columns, and the cost of ones[2] with twos[1] lies at 1 * 3 + 2
  // = 5.
  const bool by_ones = count1 <= count2;
  const int rows = by_ones ? count1 : count2, columns = by_ones ? count2 : count1;
  vx_vector<double> costs(static_cast<size_t>(rows) * columns);
  for (int i = 0; i < count1; ++i) {
    for (int j = 0; j < count2; ++j) {
      double d = 0;
      VX_TRY(dravel_periodicity_piece_distance(work, ones[i], twos[j], d));
      costs[by_ones ? static_cast<size_t>(i) * columns + j : static_cast<size_t>(j) * columns + i] = d;
    }
  }
  vx_vector<int> column_of_row;
  sum = dravel_periodicity_best_assignment(rows, columns, costs, column_of_row);
  for (int row = 0; row < rows; ++row) {
    // For closed curves the odd row is the same curve walked the other way, so one row of each
    // couple is recorded. The sum still covers both.
    if (work.closed_piece && row % 2 != 0) continue;
    const int column = column_of_row[row];
    if (column < 0) continue;
    const dravel_piece &one = ones[by_ones ? row : column], &two = twos[by_ones ? column : row];
    const double d = costs[static_cast<size_t>(row) * columns + column];
    work.current.push_back({{one, two}, d});
    largest = std::max(largest, d);
    // Both sides are marked, so that is_done keeps these stretches from being proposed again for
    // the same pair.
    work.done_pairs.insert(work.entry_of(one).number, {one.trials[0], one.trials[1]});
    work.done_pairs.insert(work.entry_of(two).number, {two.trials[0], two.trials[1]});
  }
  return VX_OK;
}

double dravel_periodicity_best_assignment(int rows, int columns, const vx_vector<double>& costs,
                                          vx_vector<int>& column_of_row) {
  assignment_search search(rows, columns, costs);
  // With no rows the search would answer 0, which would look like a perfect pairing; infinity
  // tells that nothing was paired.
  const double cost = rows == 0 ? vx_infinity : search.run();
  column_of_row = search.columns();
  return cost;
}
