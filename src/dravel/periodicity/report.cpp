// What the periodicity processing reports, and what it hands to the exported CAD.
#include "dravel/model/model.h"
#include "dravel/periodicity/periodicity.h"

namespace {

constexpr int kSummaryVerbosity = 10;

// Floating-point counterpart of the counts sent through dravel_statistic: it writes nothing unless
// session.valid is non-zero, and prints the value in exponent form.
void statistic(const dravel_session& session, std::string_view key, double value) {
  if (session.valid != 0) dravel_say(session, "VALID.Dravel.%s = %e\n", key, value);
}

// ---- Faces ----

vx_status transcribe_faces(dravel_model& model, vornix_cad* cad) {
  dravel_periodicity& periodicity = *model.periodicity;
  dravel_trace(model, "Transcripting periodic faces informations\n");
  // Rows are numbered from 1, so the loop runs up to and including row_count().
  const vx_hash2_int_int& members = periodicity.face_class_members;
  for (int row = 1; row <= members.row_count(); ++row) {
    const vx_int_array faces = members.row_at(row).copy();
    // A class of one face has no partner to declare and is left out of face_classes too.
    if (faces.size() < 2) continue;
    // The class is listed before its pairs are declared, so a refusal by the CAD below leaves it
    // in face_classes although the status returned is a failure.
    periodicity.face_classes.push_back(faces);
    // Each unordered pair is declared once, the later face onto the earlier one: a row {4, 7, 9}
    // gives 7 onto 4, 9 onto 4 and 9 onto 7.
    for (size_t i = 0; i < faces.size(); ++i) {
      for (size_t j = i + 1; j < faces.size(); ++j) {
        VX_TRY(vornix_cad_add_face_periodicity(cad, faces[j], faces[i]));
        dravel_info(model, dravel_announcement_verbosity, "\nfaces : %ld ----> %ld", faces[j], faces[i]);
      }
    }
  }
  return VX_OK;
}

// ---- Edges ----

struct edge_side {
  // One member of an edge class, taken from its triple: the face, the edge found for the global
  // curve, and the sign of its direction. The curve is borrowed from the model and serves to read
  // the end points.
  int face, edge, sign;
  const dravel_curve* curve;
};

int point_id(const dravel_curve& curve, int end) { return dravel_global_point_at(curve, end).id; }

// Declares two sides of a class as images of each other. Two real curves give an edge pair, then a
// pair for end 0, then one for end 1. When either side is an internal point, the edge and the end
// 0 are skipped and the single point pair of end 1 is declared.
vx_status transcribe_pair(const dravel_model& model, vornix_cad* cad, const edge_side& a, const edge_side& b) {
  // Signs that agree give 1 and end k of one curve goes with end k of the other. Signs 1 and -1
  // give -1, so end 0 of the first is paired with end 1 of the second.
  const int orientation = a.sign * b.sign;
  const auto other_end = [&](int end) { return orientation == 1 ? end : 1 - end; };
  // Each declaration is traced, refused or not, before its status is passed on.
  if (!a.curve->is_internal_point() && !b.curve->is_internal_point()) {
    const vx_status edges = vornix_cad_add_edge_periodicity(cad, a.face, a.edge, b.face, b.edge, orientation);
    dravel_trace(model, "\ncourbes : (%ld, %ld) --->(%ld, %ld)", a.face, a.edge, b.face, b.edge);
    VX_TRY(edges);
    const int from = point_id(*a.curve, 0), onto = point_id(*b.curve, other_end(0));
    const vx_status starts = vornix_cad_add_point_periodicity(cad, a.edge, from, b.edge, onto);
    dravel_trace(model, "\npoints  : (%ld, %ld) ->(%ld, %ld)\n", from, a.edge, onto, b.edge);
    VX_TRY(starts);
  }
  const int from = point_id(*a.curve, 1), onto = point_id(*b.curve, other_end(1));
  const vx_status ends = vornix_cad_add_point_periodicity(cad, a.edge, from, b.edge, onto);
  dravel_trace(model, "          (%ld, %ld) ->(%ld, %ld)\n", from, a.edge, onto, b.edge);
  return ends;
}

vx_status transcribe_edges(dravel_model& model, vornix_cad* cad) {
  dravel_periodicity& periodicity = *model.periodicity;
  dravel_trace(model, "\nTranscripting periodic edges informations\n");
  // The triples hold a global curve id, a face and a sign, in that order.
  const vx_hash2_int_triple& members = periodicity.edge_class_members;
  for (int row = 1; row <= members.row_count(); ++row) {
    vx_vector<edge_side> sides;
    // Gathers the distinct edges, since several sides may name the same one. Sides on edges 5, 5
    // and 8 give the class {5, 8}, while the pairs below are still taken side by side, so 8 is
    // declared with both sides on 5.
    vx_int_set edges;
    for (const vx_triple member : members.row_at(row)) {
      // Global curve ids start at 1. An id out of range gives edge 0, which is treated below like
      // an edge without a curve.
      const bool known = member.a >= 1 && member.a <= model.global_curves.size();
      const int edge = known ? model.global_curves.id(member.a) : 0;
      // A member whose edge has no curve to stand for it has nothing to declare.
      const dravel_curve* curve = edge != 0 ? model.curve_of(edge) : nullptr;
      if (!curve) continue;
      sides.push_back({member.b, edge, member.c, curve});
      edges.insert(edge);
    }
    if (edges.size() >= 2) periodicity.edge_classes.push_back({edges.begin(), edges.end()});
    for (size_t i = 0; i < sides.size(); ++i) {
      for (size_t j = i + 1; j < sides.size(); ++j) {
        // An edge met through two faces of one side is trivially its own image.
        if (sides[i].edge != sides[j].edge) VX_TRY(transcribe_pair(model, cad, sides[i], sides[j]));
      }
    }
  }
  return VX_OK;
}

}  // namespace

// Tells the totals in words and as statistics. The failure count is left out of both when it is
// zero, so its absence means that no declaration failed.
void dravel_periodicity_print_stats(const dravel_model& model) {
  const dravel_periodicity& periodicity = *model.periodicity;
  const dravel_session& session = *model.session;
  if (periodicity.failure_count != 0) {
    dravel_info(session, kSummaryVerbosity, "Number of failed periodic specifications : %ld\n",
                periodicity.failure_count);
    dravel_statistic(session, "periodicity_issue.count", periodicity.failure_count);
  }
  dravel_info(session, kSummaryVerbosity, "Splits on periodic entities : %ld\n", periodicity.split_count);
  dravel_statistic(session, "periodicity.split_curve.count", periodicity.split_count);
  // A distance is kept for a declaration whose matching was read back without error, so this
  // counts those and not all that the host declared.
  const int matches = vx_count(periodicity.distances);
  dravel_info(session, kSummaryVerbosity, "Number of periodic specifications : %ld\n", matches);
  dravel_statistic(session, "periodic_specifications.count", matches);
  dravel_info(session, kSummaryVerbosity, "Number of periodic tolerance conflicts : %ld\n",
              periodicity.tolerance_conflicts);
  dravel_statistic(session, "periodic_tolerance_conflicts.count", periodicity.tolerance_conflicts);
  // Associations are numbered from 1 in the order in which the distances were kept, hence the
  // shift by one in the index.
  for (int k = 1; k <= matches; ++k) {
    dravel_info(session, kSummaryVerbosity, "association %ld : distance : %e\n", k, periodicity.distances[k - 1]);
    dravel_statistic(session, "association", k);
    statistic(session, "distance", periodicity.distances[k - 1]);
  }
  dravel_info(session, kSummaryVerbosity, "Distance maximum : %e\n", periodicity.largest_distance);
  statistic(session, "distance.max", periodicity.largest_distance);
}

// Requires a model with periodicity and a CAD to write to. The class lists are emptied first, so a
// repeated call does not pile them up; the first refused declaration ends the work, with the
// earlier ones already handed to the CAD.
vx_status dravel_periodicity_transcribe(dravel_model& model, vornix_cad* cad) {
  if (!model.periodicity || !cad) return VX_ERROR;
  dravel_periodicity& periodicity = *model.periodicity;
  periodicity.face_classes.clear();
  periodicity.edge_classes.clear();
  if (periodicity.face_class_count != 0) VX_TRY(transcribe_faces(model, cad));
  if (periodicity.edge_class_count != 0) VX_TRY(transcribe_edges(model, cad));
  return VX_OK;
}
