// The curves of each side of a declaration as the repairs left them, and the points along them that need a
// counterpart on the other side.
#include "dravel/model/model.h"
#include "dravel/periodicity/periodicity.h"

namespace {

// The values of `mode` in dravel_edges_bis_insert_trial_point, which takes a plain int. The two
// end modes ignore the segment and t passed with them.
enum insertion_mode { kInterior = 0, kFirstEnd = 1, kSecondEnd = 2 };

// Callers test `seen` first, since nothing here turns away an id that is already in it. Numbers
// count from 1 after the offset: with an offset of 4 the first entry is number 5. The reference
// points into the side's vector, so it must not be used once another entry is added.
dravel_entry& add_entry(dravel_recovery& work, int side, int number_offset, int id, vx_int_set& seen) {
  seen.insert(id);
  vx_vector<dravel_entry>& entries = work.entries[side];
  dravel_entry& entry = entries.emplace_back();
  entry.number = number_offset + vx_count(entries);
  entry.curve = work.model->curve_of(id);
  entry.points.reserve(2);
  return entry;
}

// Run when the side's list is complete. The map holds 0-based indexes into that list, not entry
// numbers, and an entry without a curve gets no key.
void map_entries(dravel_recovery& work, int side) {
  vx_int_map& map = work.entry_of_curve[side];
  map.clear();
  for (int i = 0; i < vx_count(work.entries[side]); ++i) {
    if (const dravel_curve* curve = work.entries[side][i].curve) map.set(curve->global_curve, i);
  }
}

// Where the face's curve lies: between faces of the side, on its border, or inside the face.
void classify(const vx_int_set& side_faces, const dravel_face& walked, const dravel_global_curve& edge,
              const dravel_curve& curve, dravel_entry& entry) {
  if (curve.flags.none(dravel_curve_flag::boundary)) {
    entry.kind = dravel_entry_internal;
    entry.faces.insert(walked.number);
    return;
  }
  entry.kind = dravel_entry_border;
  for (const int number : edge.faces) {
    // Faces of other sides are ignored: a curve between faces 3 and 7 is a border when the side
    // holds only 3, and shared when it holds both.
    if (!side_faces.contains(number)) continue;
    entry.faces.insert(number);
    if (number != walked.number) entry.kind = dravel_entry_shared;
  }
}

// A face that is no longer live is not an error: the answer is VX_OK with `removed` set, and the
// set of faces is then only partly filled. An id that leads to no valid face index is an error.
vx_status side_faces_of(dravel_recovery& work, int side, bool& removed) {
  const dravel_model& model = *work.model;
  vx_int_set& faces = work.faces[side];
  faces.clear();
  for (const int id : work.group->sides[side]) {
    const int index = model.periodicity->face_index_of_id.get(id);
    if (index < 1 || index > vx_count(model.faces)) return VX_ERROR;
    const dravel_face& face = model.face(index);
    if (!face.is_live()) {
      removed = true;
      dravel_info(model, 5, "a periodic face has been removed : treat another periodicity\n");
      return VX_OK;
    }
    faces.insert(face.number);
  }
  return VX_OK;
}

}  // namespace

// The caller must look at `removed` as well as the status: when it is set, the side's entries and
// curve map have not been rebuilt.
vx_status dravel_periodicity_edges_bis_from_faces(dravel_recovery& work, int side, int number_offset, bool& removed) {
  removed = false;
  VX_TRY(side_faces_of(work, side, removed));
  if (removed) return VX_OK;
  const dravel_model& model = *work.model;
  vx_int_set seen(4 * work.faces[side].size());
  work.entries[side].clear();
  work.entries[side].reserve(4 * work.faces[side].size());
  for (const int number : work.faces[side]) {
    const dravel_face& face = model.face(number);
    for (const dravel_curve& curve : face.live_curves()) {
      const dravel_global_curve& edge = dravel_global_curve_of(curve);
      if (edge.id == 0) return VX_ERROR;
      // A curve between two faces of the side is met once from each but gets one entry. The first
      // meeting is enough, because classify reads all the faces of the edge.
      if (seen.contains(edge.id)) continue;
      dravel_entry& entry = add_entry(work, side, number_offset, edge.id, seen);
      classify(work.faces[side], face, edge, curve, entry);
    }
  }
  map_entries(work, side);
  return VX_OK;
}

// One declared edge may stand for several curves, and each live one gets its own entry. Their
// `faces` sets stay empty, as no face is involved.
vx_status dravel_periodicity_edges_bis_from_edges(dravel_recovery& work, int side, int number_offset) {
  const dravel_model& model = *work.model;
  const dravel_periodicity& periodicity = *model.periodicity;
  vx_int_set seen(4 * work.group->count(side));
  work.entries[side].clear();
  for (const int id : work.group->sides[side]) {
    if (periodicity.edge_curves.find_row(id) == 0) return VX_ERROR;
    for (const int slot : periodicity.edge_curves.row(id)) {
      const int edge = model.global_curves.id(slot);
      const dravel_curve* curve = model.curve_of(edge);
      // Only a curve that exists and is dead is skipped. An id without a curve still gets an
      // entry, which later makes dravel_periodicity_add_extremity_trial_points answer VX_ERROR.
      if ((curve && !curve->is_live()) || seen.contains(edge)) continue;
      add_entry(work, side, number_offset, edge, seen).kind = dravel_entry_border;
    }
  }
  map_entries(work, side);
  return VX_OK;
}

// Keeps `points` in order along the curve: first end, interior points by segment then t, second
// end. The list holds trial numbers, which start at 1, hence the -1 when indexing `trials`. Both
// ends should be in place before an interior point comes, since the last position is taken for the
// second end.
vx_status dravel_edges_bis_insert_trial_point(const vx_vector<dravel_trial_point>& trials, dravel_entry& entry,
                                              int number, int segment, double t, int mode) {
  vx_int_array& points = entry.points;
  const int count = vx_count(points);
  if (mode == kFirstEnd) {
    points.insert(points.begin(), number);
    return VX_OK;
  }
  if (mode == kSecondEnd) {
    // Only after the first end.
    points.resize(std::min(count, 1));
    points.push_back(number);
    return VX_OK;
  }
  // Interior points already present can only be compared through their trial points, so an empty
  // list of trials cannot serve.
  if (count > 2 && trials.empty()) return VX_ERROR;
  // By default the point goes just before the second end. With interior points at (segment 2, t
  // 0.3) and (4, 0.1), a new one at (2, 0.7) passes the first, stops at the second and lands
  // between them; on a tie it goes before the older one.
  int position = count - 1;
  for (int p = 1; p <= count - 2; ++p) {
    const dravel_trial_point& other = trials[points[p] - 1];
    if (other.segment > segment || (other.segment == segment && t <= other.t)) {
      position = p;
      break;
    }
  }
  points.insert(points.begin() + std::max(position, 0), number);
  return VX_OK;
}

vx_status dravel_periodicity_add_extremity_trial_points(dravel_recovery& work, int side) {
  vx_vector<dravel_trial_point>& trials = work.trials;
  // The sign depends on whether any trial point exists yet, not on `side`, so side 0 must be added
  // first, to an empty list.
  const int side_sign = trials.empty() ? 1 : -1;
  // The map lives for one call: curves of a side that meet at a point share its trial point, while
  // a point on both sides gets one for each. The shared trial point keeps the curve, segment and
  // uv of the first curve that reached it.
  vx_int_map trial_of_point(2 * vx_count(work.entries[side]));
  for (dravel_entry& entry : work.entries[side]) {
    if (!entry.curve) return VX_ERROR;
    dravel_curve& curve = *entry.curve;
    for (const int end : dravel_ends) {
      const int id = dravel_global_point_at(curve, end).id;
      const int mode = end == 0 ? kFirstEnd : kSecondEnd;
      // A closed curve comes through here for its second end, so its list becomes the same number
      // twice, such as {3, 3}.
      if (const int* number = trial_of_point.find(id)) {
        VX_TRY(dravel_edges_bis_insert_trial_point(trials, entry, *number, 0, 0, mode));
        continue;
      }
      dravel_trial_point& point = trials.emplace_back();
      point.number = vx_count(trials);
      point.point_id = id;
      point.curve = &curve;
      point.segment = curve.end_index(end);
      // A curve of a single point has no segment to run along, so t stays 0 at both ends.
      point.t = end == 0 || curve.last == curve.first ? 0 : 1;
      point.uv = curve.at_end(end).uv;
      point.xyz = curve.at_end(end).xyz;
      point.side = side_sign;
      trial_of_point.set(id, point.number);
      VX_TRY(dravel_edges_bis_insert_trial_point(trials, entry, point.number, 0, 0, mode));
    }
  }
  return VX_OK;
}

vx_status dravel_periodicity_build_trial_points(dravel_recovery& work) {
  const dravel_model& model = *work.model;
  dravel_trace(model, "field one extremities\n");
  work.trials.clear();
  VX_TRY(dravel_periodicity_add_extremity_trial_points(work, 0));
  dravel_trace(model, "field two extremities\n");
  // Read between the two calls, this count splits the list: with 4 extremities on each side,
  // indexes 0 to 3 belong to the first side and 4 to 7 to the second. The combination test relies
  // on that layout.
  work.side1_extremities = vx_count(work.trials);
  VX_TRY(dravel_periodicity_add_extremity_trial_points(work, 1));
  dravel_trace(model, "computing the possible images\n");
  // Taken before the images are computed, because the combination test treats an image number
  // above this count as a point that is not an extremity.
  work.extremities = vx_count(work.trials);
  VX_TRY(dravel_periodicity_build_search_grids(work));
  VX_TRY(dravel_periodicity_compute_images(work));
  for (auto& side : work.entries) {
    // `done` has one flag for each position in `points`, so it is sized last; a later insertion
    // would shift the positions away from their flags.
    for (dravel_entry& entry : side) entry.done.assign(entry.points.size(), 0);
  }
  return VX_OK;
}
