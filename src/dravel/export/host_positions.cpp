/*
 * Turns a position on an exported face or edge into the parameters of a host entity behind it. The
 * fill methods copy what is needed out of the model and must run before on_host, which only reads.
 * On faces the scaling is undone and uv is wrapped into the host's range; a merged duplicate is
 * first reached through the point in space and a projection. On edges t becomes a share of the
 * length, which a second graph takes to the host edge's t.
 */
#include "dravel/export/host_positions.h"

#include "util/projection.h"

namespace {

// A projection starts from the nearest point of a grid with this many points a side.
constexpr int kStartsPerSide = 4;
constexpr int kProjectionIterations = 21;

// The use at whose parameter the mesher asks for sizes: the last with imposed vertices, failing that the last of all.
vx_hash_map<int, const dravel_curve*> sampled_uses(const dravel_model& model) {
  const auto is_imposed = [](const dravel_curve& c) { return c.flags.any(dravel_curve_flag::required_discretization); };
  vx_hash_map<int, const dravel_curve*> uses;
  for (const dravel_face& face : model.live_faces()) {
    for (const dravel_curve& curve : face.live_curves()) {
      if (curve.point_count() < 2) continue;
      const dravel_curve*& use = uses[dravel_global_curve_of(curve).id];
      // A use with imposed vertices gives way only to a later one that has them too; otherwise
      // each later use replaces the one before.
      if (!use || is_imposed(curve) || !is_imposed(*use)) use = &curve;
    }
  }
  return uses;
}

template <vx_point V>
vx_vector<double> cumulated_lengths(const dravel_curve& curve, V dravel_curve_point::*place) {
  vx_vector<double> lengths{0};
  for (int i = curve.first; i < curve.last; ++i) {
    lengths.push_back(lengths.back() + distance(curve.points[i].*place, curve.points[i + 1].*place));
  }
  return lengths;
}

// For each point, from the first. A pole has a length only in uv.
vx_vector<double> length_shares(const dravel_curve& curve) {
  vx_vector<double> shares = curve.is_degenerated() ? cumulated_lengths(curve, &dravel_curve_point::uv)
                                                    : cumulated_lengths(curve, &dravel_curve_point::xyz);
  const double total = shares.back();
  // An edge of no length would divide by zero; its shares are all 0 instead.
  for (double& share : shares) share = total > 0 ? share / total : 0;
  return shares;
}

}  // namespace

// ---- Faces ----

void dravel_face_positions::fill(const dravel_model& model) {
  const auto surface_of = [&](int number) {
    const dravel_face& face = model.face(number);
    const vornix_cad_face* host = vx_get(vornix_cad_get_face, model.cad, number);
    return surface{.host_id = vx_get(vornix_cad_face_get_id, host),
                   .repaired = vx_owned<vornix_cad_face>(vornix_cad_face_clone(face.cad_face.get())),
                   .scale = face.scale,
                   .uv_box = face.uv_box,
                   .host_range = vx_surface_range(host),
                   .host_periodicity = vx_surface_periodicity(host)};
  };
  for (const dravel_face& face : model.live_faces()) {
    vx_vector<surface>& surfaces = surfaces_[face.number];
    surfaces.push_back(surface_of(face.number));
    for (const int duplicate : face.merged_faces) surfaces.push_back(surface_of(duplicate));
  }
}

// An unknown face gets its uv back unchanged. A host id that is not among the surfaces, or a point
// that cannot be evaluated, is answered with the host uv of the face itself.
vec2 dravel_face_positions::on_host(int id, int host_id, vec2 uv) const {
  const vx_vector<surface>* surfaces = surfaces_.find(id);
  if (!surfaces) return uv;
  const auto own = surfaces->begin(), asked = std::ranges::find(*surfaces, host_id, &surface::host_id);
  vec3 xyz;
  const bool on_duplicate =
      asked != own && asked != surfaces->end() && vx_surface_point(own->repaired.get(), uv, xyz) == VX_OK;
  return on_duplicate ? asked->to_host(asked->nearest_to(xyz)) : own->to_host(uv);
}

vec2 dravel_face_positions::surface::to_host(vec2 uv) const {
  for (const int axis : {0, 1}) {
    uv[axis] /= scale[axis];
    const double low = host_range.min[axis], high = host_range.max[axis], period = host_periodicity.period[axis];
    if (!host_periodicity.periodic[axis] || (uv[axis] >= low && uv[axis] <= high)) continue;
    // With a range of 0 to 10 and a period of 10, 12 becomes 2 and -3 becomes 7. A range shorter
    // than the period leaves a gap, and a value that wraps into it is kept as it was.
    const double wrapped = uv[axis] - period * std::floor((uv[axis] - low) / period);
    if (wrapped >= low && wrapped <= high) uv[axis] = wrapped;
  }
  return uv;
}

// Starts from the best of 16 cell centres, since iterations from a single start could end in a
// local minimum. For a box from 0 to 8 the starts on that axis are 1, 3, 5 and 7. Those that
// cannot be evaluated are passed over.
vec2 dravel_face_positions::surface::nearest_to(vec3 target) const {
  vx_projection best{uv_box.centre()};
  const vec2 step = uv_box.extent() / kStartsPerSide;
  for (int i = 0; i < kStartsPerSide; ++i) {
    for (int j = 0; j < kStartsPerSide; ++j) {
      vx_projection start{uv_box.min + vec2{(i + 0.5) * step.x, (j + 0.5) * step.y}};
      if (vx_surface_point(repaired.get(), start.uv, start.xyz) != VX_OK) continue;
      start.distance2 = distance2(start.xyz, target);
      if (start.distance2 < best.distance2) best = start;
    }
  }
  // The start stands when an evaluation fails.
  vx_project_on_surface(repaired.get(), target, best.uv, {.bounds = uv_box, .max_iterations = kProjectionIterations},
                        best);
  return best.uv;
}

// ---- Edges ----

void dravel_curve_positions::fill(const dravel_model& model) {
  for (const auto [id, sampled] : sampled_uses(model)) {
    // Takes the uv length along the sampled use to a share of the length in space. With uv lengths
    // 0, 1, 4 and lengths in space 0, 2, 4, t = 2.5 gives 0.75.
    const vx_vector<double> t = cumulated_lengths(*sampled, &dravel_curve_point::uv), shares = length_shares(*sampled);
    for (size_t i = 0; i < t.size(); ++i) share_of_t_[id].points.push_back({t[i], shares[i]});

    // The sampled use goes first, so that its parameters win where another use shares a host edge.
    // The others are reversed relative to it.
    add_use(*sampled, false);
    for (const int slot : model.global_curves[id].members) {
      const dravel_curve* use = model.live_curve_of(slot);
      if (use && use != sampled) add_use(*use, dravel_curves_same_orientation(*use, *sampled) < 0);
    }
  }
}

// The uses of one of the host's edges may differ in their parameters; the first to be added speaks for it.
void dravel_curve_positions::add_use(const dravel_curve& curve, bool reversed) {
  const vx_vector<double> shares = length_shares(curve);
  for (const dravel_curve_piece& piece : curve.pieces) {
    const vx_pair key{dravel_global_curve_of(curve).id, vx_get(vornix_cad_edge_get_id, piece.edge.get())};
    host_edge& edge = host_edges_.value(host_edges_.insert(key, {curve.global_curve, reversed, {}}));
    if (edge.slot != curve.global_curve) continue;
    // A piece may reach beyond the curve, and shares begins at curve.first: for a curve from 2 to
    // 6 and a piece from 5 to 9, points 5 and 6 take shares[3] and shares[4].
    for (int i = std::max(piece.first, curve.first); i <= std::min(piece.last, curve.last); ++i) {
      edge.t_of_share.points.push_back({shares[i - curve.first], curve.points[i].t});
    }
  }
}

double dravel_curve_positions::on_host(int id, int host_id, double t) const {
  // Wires are exported with their own parameter.
  const host_edge* edge = host_edges_.find({id, host_id});
  if (!edge || edge->t_of_share.points.empty()) return t;
  const double share = (*share_of_t_.find(id))(t);
  return edge->t_of_share(edge->reversed ? 1 - share : share);
}

double dravel_curve_positions::graph::operator()(double x) const {
  // The first point beyond x. This keeps b.x greater than a.x even where x values repeat, so the
  // division below is never by zero. Needs at least one point.
  const auto next = std::ranges::upper_bound(points, x, {}, &vec2::x);
  if (next == points.begin()) return points.front().y;
  if (next == points.end()) return points.back().y;
  const vec2 a = next[-1], b = next[0];
  return std::lerp(a.y, b.y, (x - a.x) / (b.x - a.x));
}
