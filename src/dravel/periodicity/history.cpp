// Reading the best combination back into the model: the faces of the two sides are paired, every curve is cut where
// an inner trial point of the combination lies, together with the curves linked to it by periodicities already
// stored, and the matched pieces are linked.
#include "dravel/edit/curve_split.h"
#include "dravel/model/model.h"
#include "dravel/model/polyline.h"
#include "dravel/periodicity/periodicity.h"

namespace {

// A trial point this close to an end of the curve that holds it is taken for that end.
constexpr double kEndShare = 0.1;

using split_curve_map = vx_hash_map<vx_triple, int>;

const dravel_model& model_of(const dravel_recovery& work) { return *work.model; }

vx_status fail(dravel_recovery& work) {
  work.model->periodicity->failed = true;
  return VX_OK;
}

// ---- Faces ----

struct face_pairing {
  vx_int_map one_to_two, two_to_one;
};

bool first_and_last_done(const dravel_entry& entry) {
  return entry.done.empty() || (entry.done.front() != 0 && entry.done.back() != 0);
}

void mark_used_points(dravel_recovery& work) {
  for (const dravel_association& association : work.best) {
    for (const dravel_piece& piece : association.pieces) {
      for (const int position : piece.positions) work.entry_of(piece).done[position] = 1;
    }
  }
}

void pair_border_faces(dravel_recovery& work, face_pairing& faces) {
  for (const dravel_association& association : work.best) {
    const dravel_entry &one = work.entry_of(association.pieces[0]), &two = work.entry_of(association.pieces[1]);
    if (one.kind != dravel_entry_border || one.faces.empty() || two.faces.empty()) continue;
    const int f1 = *one.faces.begin(), f2 = *two.faces.begin();
    if (faces.one_to_two.contains(f1)) continue;
    faces.one_to_two.set(f1, f2);
    if (!faces.two_to_one.contains(f2)) faces.two_to_one.set(f2, f1);
  }
}

bool unrecoverable_faces(dravel_recovery& work) {
  dravel_info(model_of(work), 5, "Unable to recover the face association. Keep meshing without periodicity\n");
  work.model->periodicity->failed = true;
  return false;
}

// Answers false, with the failed flag set, when the faces cannot all be paired.
bool pair_remaining_faces(dravel_recovery& work, face_pairing& faces) {
  const int target = std::min(work.faces[0].size(), work.faces[1].size());
  vx_vector<char> done(work.best.size(), 0);
  for (int pass = 2; faces.one_to_two.size() != target; ++pass) {
    dravel_trace(model_of(work), "passe %ld\n", pass);
    bool added = false;
    for (size_t k = 0; k < work.best.size(); ++k) {
      if (done[k]) continue;
      const dravel_association& association = work.best[k];
      int a = 0, b = 0;
      const int found = dravel_periodicity_last_pair(work.entry_of(association.pieces[0]).faces,
                                                     work.entry_of(association.pieces[1]).faces, faces.one_to_two,
                                                     faces.two_to_one, a, b);
      if (found == VX_ERROR) return unrecoverable_faces(work);
      if (found == 0) continue;
      done[k] = 1;
      faces.two_to_one.set(b, a);
      faces.one_to_two.set(a, b);
      added = true;
    }
    // A pass that pairs nothing would be followed by the same pass for ever.
    if (!added || faces.one_to_two.size() > target) return unrecoverable_faces(work);
  }
  return true;
}

vx_status associate_faces(dravel_recovery& work, face_pairing& faces, bool& failed) {
  const dravel_model& model = model_of(work);
  dravel_trace(model, "Read history phase 2 : find face associations\n");
  dravel_trace(model, "passe 1\n");
  pair_border_faces(work, faces);
  failed = !pair_remaining_faces(work, faces);
  if (failed) return VX_OK;
  for (const auto [one, two] : faces.one_to_two) {
    if (one == 0) return VX_ERROR;
    VX_TRY(dravel_periodicity_link_faces(*work.model, one, two, work.group->forward));
  }
  return VX_OK;
}

// ---- Cutting ----

struct cut_tables {
  vx_int_map new_curves;               // split curve id -> the id of its new part, for the point being cut
  vx_hash2_int_int pieces{2, 10, 10};  // split curve id -> the ids of the curves it now consists of
  split_curve_map split_curves;        // (entry number, from, to) -> id of the curve that covers that stretch
  bool rerun = false;
};

int id_of(const dravel_model& model, const dravel_curve& curve) { return model.global_curves.id(curve.global_curve); }

// The curve that now holds the point of an entry's curve, or null when the point is already at one of its ends.
dravel_curve* holding_curve(const dravel_recovery& work, const cut_tables& tables, dravel_curve& curve, vec3 point) {
  const dravel_model& model = model_of(work);
  const auto row = tables.pieces.row(curve.global_curve);
  if (row.empty()) return &curve;
  dravel_curve* best = nullptr;
  dravel_curve_place nearest;
  for (const int id : row) {
    dravel_curve* candidate = model.curve_of(id);
    if (!candidate) continue;
    const dravel_curve_place place = dravel_curve_nearest_place(*candidate, point);
    if (place.distance2 <= nearest.distance2) best = candidate, nearest = place;
  }
  if (!best) return nullptr;
  const bool near_start = nearest.segment == best->first && nearest.t < kEndShare;
  const bool near_end = nearest.segment == best->last - 1 && nearest.t > 1 - kEndShare;
  return near_start || near_end ? nullptr : best;
}

struct checked_use {
  dravel_curve* curve;
  dravel_curve_place place;
  int orientation;
};

// The uses of a curve's edge that a cut at the point concerns; false when one of them cannot be cut there.
bool check_uses(const dravel_recovery& work, int edge, vec3 point, vx_vector<checked_use>& uses) {
  const dravel_model& model = model_of(work);
  uses.clear();
  for (const int slot : model.global_curves[edge].members) {
    dravel_curve* use = model.curve_of(slot);
    if (!use || !use->is_live() || use->is_degenerated()) continue;
    const dravel_curve_place place = dravel_curve_nearest_place(*use, point);
    if (!dravel_is_inner_position(*use, {place.segment, place.t}) || use->pieces.size() > 1) {
      dravel_info(model, 5, "Can't split curve %ld\n", use->global_curve);
      return false;
    }
    const int orientation = uses.empty() ? 1 : dravel_curves_same_orientation(*use, *uses.front().curve);
    uses.push_back({use, place, orientation});
  }
  return true;
}

// Cuts every use, so that all of them share one new edge and one new point. Answers the new part of `own`, if any.
vx_status cut_uses(dravel_recovery& work, const vx_vector<checked_use>& uses, const dravel_curve& own,
                   dravel_curve*& own_part, int& new_edge) {
  dravel_model& model = *work.model;
  const bool reversed = std::any_of(uses.begin(), uses.end(),
                                    [&](const checked_use& use) { return use.curve == &own && use.orientation == -1; });
  ++model.periodicity->split_count;
  dravel_curve* reference = nullptr;
  int reference_point = 0;
  for (const checked_use& use : uses) {
    // The part before the cut goes to the new curve, along the entry's own curve.
    const bool takes_start = (use.orientation >= 1) != reversed;
    dravel_curve* part = dravel_curve_split(*use.curve, use.place.segment, 0, use.place.t, false, takes_start);
    if (!part) {
      dravel_info(model, dravel_announcement_verbosity,
                  "Error, could not split curve : Failure in edges armonising process\n");
      continue;
    }
    if (use.curve == &own) own_part = part;
    model.global_curves[part->global_curve].marks = {};
    model.global_curves[use.curve->global_curve].marks = {};
    const int cut_point = part->ends[takes_start ? 1 : 0].global_point;
    if (!reference) {
      reference = part;
      reference_point = cut_point;
    } else {
      dravel_global_points_merge(model, reference_point, cut_point);
      dravel_global_curves_merge(model, reference->global_curve, part->global_curve);
    }
  }
  new_edge = reference ? id_of(model, *reference) : 0;
  return VX_OK;
}

void record_stretch(const dravel_recovery& work, cut_tables& tables, vx_triple stretch, int curve) {
  tables.split_curves.set(stretch, curve);
  dravel_trace(model_of(work), "debug : add machin : (%ld, %ld, %ld) -> %ld\n", stretch.a, stretch.b, stretch.c, curve);
}

bool is_own_curve(const dravel_recovery& work, int id) {
  return work.entry_of_curve[0].contains(id) || work.entry_of_curve[1].contains(id);
}

// Cuts, at the image of the point, the curve that holds it and every curve linked to that one. `done` tells that the
// recovery is over, dropped or failed.
vx_status cut_at(dravel_recovery& work, dravel_entry& entry, int position, int& previous, cut_tables& tables,
                 bool& done) {
  dravel_model& model = *work.model;
  dravel_periodicity& periodicity = *model.periodicity;
  tables.new_curves.clear();
  const vec3 point = work.trial(entry.points[position]).xyz;
  const dravel_curve* holder = holding_curve(work, tables, *entry.curve, point);
  if (!holder) return VX_OK;
  const int held = id_of(model, *holder);
  const int class_id = periodicity.curve_class_of.get(held);
  const vx_int_array targets = class_id != 0 ? periodicity.edge_class_curves.row(class_id).copy() : vx_int_array{held};

  vx_vector<checked_use> uses;
  for (const int target : targets) {
    vec3 image = point;
    if (target != held) {
      const dravel_transformation_ref* carry = periodicity.edge_links.find(held, target);
      if (!carry) return done = true, fail(work);
      VX_TRY(carry->apply(point, image));
    }
    if (!check_uses(work, target, image, uses)) return done = true, fail(work);
    dravel_curve* own_part = nullptr;
    int new_edge = 0;
    const int split = model.global_curves.id(target);
    VX_TRY(cut_uses(work, uses, *entry.curve, own_part, new_edge));
    // Without a new curve, here or on the entry's own curve, there is nothing to link the stretch with.
    if (new_edge == 0 || (target == held && !own_part)) return done = true, fail(work);
    tables.pieces.insert(split, split);
    tables.pieces.insert(split, new_edge);
    tables.new_curves.set(split, new_edge);
    if (target == held) {
      record_stretch(work, tables, {entry.number, previous, position}, id_of(model, *own_part));
      previous = position;
    } else if (is_own_curve(work, split)) {
      tables.rerun = true;
    }
  }
  if (class_id != 0) VX_TRY(dravel_periodicity_relink_edge_class(model, class_id, tables.new_curves));
  return VX_OK;
}

vx_status cut_entries(dravel_recovery& work, cut_tables& tables, bool& done) {
  dravel_trace(model_of(work), "Read history phase 2 : try to split edges\n");
  for (auto& side : work.entries) {
    for (dravel_entry& entry : side) {
      const int count = vx_count(entry.points);
      int previous = 0;
      for (int position = 1; position + 1 < count; ++position) {
        if (!entry.done[position]) continue;
        VX_TRY(cut_at(work, entry, position, previous, tables, done));
        if (done) return VX_OK;
      }
      record_stretch(work, tables, {entry.number, previous, count - 1}, id_of(model_of(work), *entry.curve));
    }
  }
  return VX_OK;
}

vx_status rerun(dravel_recovery& work) {
  dravel_model& model = *work.model;
  dravel_periodicity& periodicity = *model.periodicity;
  if (++periodicity.reruns > periodicity.rerun_limit) {
    periodicity.failed = true;
    dravel_info(model, dravel_announcement_verbosity, "fail in armonizing process : too much iteration\n");
    return VX_OK;
  }
  // The entries and trial points are out of date: the recovery starts again on the cut model.
  dravel_group& group = *work.group;
  const bool is_face = work.is_face;
  const vx_status status = dravel_periodicity_recover(model, group, is_face, -1);
  if (status != VX_OK) periodicity.failed = true;
  return status;
}

// +1 along the entry's point list, -1 against it, 0 for a piece of one position.
int direction(const dravel_piece& piece) {
  const auto [from, to] = piece.positions;
  return (to > from) - (to < from);
}

const int* curve_of_stretch(const split_curve_map& split_curves, const dravel_recovery& work,
                            const dravel_piece& piece) {
  const int number = work.entry_of(piece).number;
  const int* curve = split_curves.find({number, piece.positions[0], piece.positions[1]});
  return curve ? curve : split_curves.find({number, piece.positions[1], piece.positions[0]});
}

}  // namespace

int dravel_periodicity_last_pair(const vx_int_set& a, const vx_int_set& b, const vx_int_map& a_to_b,
                                 const vx_int_map& b_to_a, int& found_a, int& found_b) {
  const auto unpaired = [](const vx_int_set& own, const vx_int_set& others, const vx_int_map& mine,
                           const vx_int_map& theirs, int& found) {
    int count = 0;
    for (const int x : own) {
      const int* partner = mine.find(x);
      if (!partner) {
        ++count, found = x;
        continue;
      }
      if (!theirs.contains(*partner) || !others.contains(*partner)) return -1;
    }
    return count;
  };
  if (a.empty()) return 0;
  int x = 0, y = 0;
  const int in_a = unpaired(a, b, a_to_b, b_to_a, x);
  if (in_a != 1) return in_a < 0 ? VX_ERROR : 0;
  if (b.empty()) return 0;
  const int in_b = unpaired(b, a, b_to_a, a_to_b, y);
  if (in_b != 1) return in_b < 0 ? VX_ERROR : 0;
  found_a = x;
  found_b = y;
  return 1;
}

vx_status dravel_periodicity_store_associations(dravel_recovery& work, const split_curve_map& split_curves,
                                                const vx_int_map* face_partners) {
  dravel_model& model = *work.model;
  for (const dravel_association& association : work.best) {
    const dravel_piece &one = association.pieces[0], &two = association.pieces[1];
    const int *c1 = curve_of_stretch(split_curves, work, one), *c2 = curve_of_stretch(split_curves, work, two);
    // A stretch whose cut was skipped near an end has no curve of its own.
    if (!c1 || !c2) return fail(work);
    const int sign = direction(one) * direction(two) == 1 ? 1 : -1;
    vx_status status = VX_OK;
    if (!work.is_face) {
      status = dravel_periodicity_link_edges(model, {*c1, 0}, {*c2, 0}, work.group->forward, sign, true);
    } else {
      const vx_int_set& faces = work.entry_of(one).faces;
      if (!faces.empty() && !face_partners) return VX_ERROR;
      for (const int face : faces) {
        const int* partner = face_partners->find(face);
        if (!partner) {
          if (!model.periodicity->recovering) continue;
          dravel_info(model, 5, "not linked face\n");
          return VX_ERROR;
        }
        status = dravel_periodicity_link_edges(model, {*c1, face}, {*c2, *partner}, work.group->forward, sign, true);
        if (status != VX_OK) break;
      }
    }
    if (status != VX_OK) return fail(work);
  }
  return VX_OK;
}

vx_status dravel_periodicity_read_history(dravel_recovery& work) {
  const dravel_model& model = model_of(work);
  face_pairing faces;
  dravel_trace(model, "Read history phase 1 : write used_point\n");
  mark_used_points(work);
  for (const auto& side : work.entries) {
    if (!std::all_of(side.begin(), side.end(), first_and_last_done)) return fail(work);
  }
  if (work.is_face) {
    bool failed = false;
    VX_TRY(associate_faces(work, faces, failed));
    if (failed) return VX_OK;
  }

  cut_tables tables;
  bool done = false;
  VX_TRY(cut_entries(work, tables, done));
  if (done) return VX_OK;
  if (tables.rerun) return rerun(work);
  const vx_status status =
      dravel_periodicity_store_associations(work, tables.split_curves, work.is_face ? &faces.one_to_two : nullptr);
  if (status != VX_OK) dravel_info(model, 0, "Periodicity failure, cannot stock the periodicity information\n");
  return status;
}
