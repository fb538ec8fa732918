// Corrections that put a vertex of one face opposite a vertex of whatever crosses it. Two close surfaces whose vertices
// face each other have parallel triangles, which cannot cross.
#include "postprocess/intersections/contacts.h"
#include "postprocess/intersections/corrections/corrections.h"
#include "postprocess/intersections/corrections/insert_or_move.h"
#include "postprocess/intersections/corrections/local_changes.h"
#include "postprocess/intersections/deviations.h"
#include "postprocess/intersections/element_grid.h"
#include "postprocess/intersections/vertex_move.h"
#include "util/cad_access.h"
#include "util/geometry.h"
#include "util/heapsort.h"

namespace {

// A vertex lies on a surface when its squared distance is within both shares: of the squared diagonal of either
// triangle, and of the squared diagonal of the model. Both are areas, so that a contact stays one in any unit: a knob
// whose end sinks 3e-6 into a door, on a model 139 long, rests on it.
constexpr double kContactPerTriangle = 1e-10;
constexpr double kContactPerModel = 1e-14;

// A point of a surface is the foot of a point off it when the offset between them runs along the surface's normal
// there, within this cosine (some 25 degrees): a search that stops short of the foot leaves it well within that.
constexpr double kFootCosine = 0.9;

// A point outside a face touches it when a step of the contact distance along the surface, in one of so many
// directions, brings it inside: within some 0.92 of that distance for any border.
constexpr int kReachDirections = 8;

// The way between two corners on either side of a face is halved so often, to a thousandth, before the point where the
// faces meet is placed inside or outside them.
constexpr int kCrossingSearchSteps = 10;

// Faces whose normals agree within this cosine, either way, lie along each other.
constexpr double kAlongCosine = 0.9999;

constexpr double kPerpendicularCosine = 0.01;
constexpr double kParallelCosine = 0.9999;
constexpr int kPerpendicularPairsRound = 10;  // they are left alone before it
constexpr int kPeriodicCentreRound = 6;

// ---- The pair memory: which vertices were made to face each other.

void kelvra_mpp_intersection_pair_memory_record(kelvra_mpp_relation& pairs, int vertex, int source) {
  if (pairs.contains(vertex, source)) return;
  for (const int former : kelvra_mpp_row(pairs.row(vertex))) {
    pairs.remove(vertex, former);
    pairs.remove(former, vertex);
  }
  kelvra_mpp_row partners = pairs.row(source);
  partners.push_back(source);
  for (const int partner : partners) {
    pairs.insert(vertex, partner);
    pairs.insert(partner, vertex);
  }
}

bool lies_on_face(const kelvra_mpp& store, int v, const vornix_cad_face* face) {
  return std::ranges::any_of(store.vertex(v).locations, [&](int id) {
    return store.vertex_locations[id].is_on_face() && store.vertex_locations[id].face() == face;
  });
}

bool kelvra_mpp_intersection_vertex_paired_on_face(const kelvra_mpp& store, int v, const vornix_cad_face* face) {
  return std::ranges::any_of(store.prevention_pairs.row(v), [&](int partner) {
    return partner != v && !store.vertex(partner).is_deleted() && lies_on_face(store, partner, face);
  });
}

// A source gets one new vertex on each face, or two surfaces would refine each other for ever.
bool may_insert_for(const kelvra_mpp& store, const kelvra_mpp_wanted_point& wanted,
                    const kelvra_mpp_prevention_params& params) {
  return params.third_round() &&
         !kelvra_mpp_intersection_vertex_paired_on_face(store, wanted.source, store.face_info(wanted.element)->face);
}

// ---- Two triangles.

struct candidate {
  kelvra_mpp_wanted_point wanted;  // without a holder when the corner is of no use
  double key = 0;                  // the height of the point over the mesh, relative to the gap between the faces
};

bool is_outside(const kelvra_mpp& store, int t, vec2 uv) {
  return kelvra_mpp_intersection_uv_is_outside(store, t, uv).value_or(false);
}

// A coarse border can leave an interior vertex outside its face, where it has no business.
bool has_strayed(const kelvra_mpp& store, int v, int t) {
  return store.is_interior(v) && store.face_info(t) && is_outside(store, t, store.uv(store.vertex(v).locations[0]));
}

vx_status kelvra_mpp_intersection_collapse_corner(kelvra_mpp& store, int t, int k, bool& done) {
  const std::array<int, 4> corners = store.element(t).v;
  done = false;
  for (int step = 1; step <= 2 && !done; ++step) {
    VX_TRY(kelvra_mpp_intersection_collapse(store, corners[k], corners[(k + step) % 3], kelvra_mpp_collapse_mode::force,
                                            {.strict = true, .quality_factor = 0.01}, done));
  }
  return VX_OK;
}

double contact_distance2(const kelvra_mpp& store, const box3& first, const box3& second) {
  return std::min(kContactPerTriangle * std::min(norm2(first.extent()), norm2(second.extent())),
                  kContactPerModel * vx_square(store.box.diagonal()));
}

box3 box_of(const kelvra_mpp& store, int t) { return kelvra_mpp_intersection_element_box(store, store.element(t)); }

double contact_distance2(const kelvra_mpp& store, int t1, int t2) {
  return contact_distance2(store, box_of(store, t1), box_of(store, t2));
}

double urgency(const kelvra_mpp& store, const kelvra_mpp_wanted_point& wanted) {
  const double gap = distance(store.xyz(wanted.source), wanted.point.xyz);
  if (gap == 0) return 0;
  const auto height = kelvra_mpp_intersection_plane_distance(store, wanted.point.xyz, wanted.holder);
  return height ? *height / gap : -1;
}

// Faces that are not sewn meet in vertices that coincide. These lie on both borders, where neither a projection nor the
// inside test is exact enough to tell. Within one face only vertices of its borders count: the lips of a slit.
bool have_coincident_corners(const kelvra_mpp& store, int t1, int t2, double contact2) {
  const bool on_one_face = store.face_info(t1) == store.face_info(t2);
  for (const int v : store.element(t1).corners()) {
    for (const int w : store.element(t2).corners()) {
      if (v == w || (on_one_face && (store.is_interior(v) || store.is_interior(w)))) continue;
      if (distance2(store.xyz(v), store.xyz(w)) <= contact2) return true;
    }
  }
  return false;
}

// ---- Borders that meet.

const vornix_cad_edge* curve_under(const kelvra_mpp& store, int e, const vornix_cad_face* face) {
  for (const int id : store.edge(e).locations) {
    const kelvra_mpp_edge_location& location = store.edge_locations[id];
    if (location.is_on_edge() && vx_get(vornix_cad_edge_get_face, location.cad_edge()) == face) {
      return location.cad_edge();
    }
  }
  return nullptr;
}

bool lies_on_curve(const kelvra_mpp& store, int e, const vornix_cad_edge* curve) {
  return std::ranges::any_of(store.edge(e).locations, [&](int id) {
    return store.edge_locations[id].is_on_edge() && store.edge_locations[id].cad_edge() == curve;
  });
}

// The mesh edge on side k of t, and those next to it along the same CAD edge; 0 for none.
std::array<int, 3> border_around(const kelvra_mpp& store, int t, int k) {
  std::array<int, 3> border = {kelvra_mpp_find_side_edge(store, t, k)};
  const vornix_cad_edge* const curve = border[0] ? curve_under(store, border[0], store.face_info(t)->face) : nullptr;
  if (!curve) return {};
  for (int end = 0; end < 2; ++end) {
    for (const int e : store.edges_at(store.edge(border[0]).ends[end])) {
      if (e != border[0] && lies_on_curve(store, e, curve)) border[1 + end] = e;
    }
  }
  return border;
}

bool share_an_end(const kelvra_mpp& store, int e1, int e2) {
  const auto [a, b] = store.edge(e1).ends;
  const auto [c, d] = store.edge(e2).ends;
  return a == c || a == d || b == c || b == d;
}

// Faces whose borders cross or run together, as those of two solids that meet at a plane: a CAD side of each triangle
// on curves that meet there, or next to it, where the sides sag across the crossing. Curves that end at a common vertex
// meet only there.
bool have_meeting_borders(const kelvra_mpp& store, int t1, int t2, double contact2) {
  if (!store.face_info(t1) || !store.face_info(t2)) return false;
  const vornix_cad_face *face1 = store.face_info(t1)->face, *face2 = store.face_info(t2)->face;
  for (int k1 = 0; k1 < 3; ++k1) {
    const std::array<int, 3> first = border_around(store, t1, k1);
    if (first[0] == 0) continue;
    for (int k2 = 0; k2 < 3; ++k2) {
      const std::array<int, 3> second = border_around(store, t2, k2);
      for (const int e1 : first) {
        for (const int e2 : second) {
          if (e1 == 0 || e2 == 0 || share_an_end(store, e1, e2)) continue;
          if (kelvra_mpp_intersection_edge_curves_meet(store, e1, face1, e2, face2, contact2)) return true;
        }
      }
    }
  }
  return false;
}

// The point opposite v on the face of t; nothing when that face has v already.
std::optional<kelvra_mpp_element_projection> opposite_point(const kelvra_mpp& store, int v, int t) {
  if (!store.face_info(t) || store.element(t).has_corner(v)) return std::nullopt;
  if (store.vertex(v).locations.size() > 1 && lies_on_face(store, v, store.face_info(t)->face)) return std::nullopt;
  return kelvra_mpp_intersection_project_on_element_face(store, v, t);
}

// Within a step of `reach` of the face: inside it, or outside its border by no more than that, so that a step of that
// length along the surface, in one of eight directions, brings the point inside. Where the surface has no tangent
// plane the face is taken to be within reach.
bool is_within_reach(const kelvra_mpp& store, int t, vec2 uv, double reach) {
  if (!is_outside(store, t, uv)) return true;
  vec3 xyz, su, sv;
  if (vx_surface_point(store.face_info(t)->face, uv, xyz, su, sv) != VX_OK) return true;
  const vec3 across = cross(su, sv);
  if (norm2(su) <= 0 || norm2(across) <= 0) return true;
  const vec3 first = su / norm(su), second = cross(across / norm(across), first);
  for (int k = 0; k < kReachDirections; ++k) {
    const double angle = 2 * std::numbers::pi * k / kReachDirections;
    const vec3 step = reach * (std::cos(angle) * first + std::sin(angle) * second);
    const std::optional<vec2> along = kelvra_mpp_solve_uv_least_squares(su, sv, step);
    if (!along || !is_finite(*along)) return true;
    if (!is_outside(store, t, uv + *along)) return true;
  }
  return false;
}

std::optional<vec3> surface_normal(const vornix_cad_face* face, vec2 uv) {
  vec3 xyz, su, sv;
  if (vx_surface_point(face, uv, xyz, su, sv) != VX_OK) return std::nullopt;
  return cross(su, sv);
}

// Whether one of the source's own faces runs along the other face's surface where the source lies on it, as two solids
// that rest face to face: then the source touches the other face with them, even where its border, or the other's,
// does not quite reach.
bool lies_along_face(const kelvra_mpp& store, const kelvra_mpp_wanted_point& wanted) {
  const std::optional<vec3> normal = surface_normal(store.face_info(wanted.element)->face, wanted.point.uv);
  return normal && std::ranges::any_of(store.vertex(wanted.source).locations, [&](int id) {
    const kelvra_mpp_vertex_location& location = store.vertex_locations[id];
    const std::optional<vec3> own = location.is_on_face() ? surface_normal(location.face(), location.param) : std::nullopt;
    return own && vx_square(dot(*own, *normal)) >= vx_square(kAlongCosine) * norm2(*own) * norm2(*normal);
  });
}

// A corner on the other face: the faces touch there, whether just inside that face's border or just outside it,
// which the inside test cannot tell apart. A corner farther out only meets the surface's extension, unless a face of
// its own lies along the other.
bool touches_face(const kelvra_mpp& store, const kelvra_mpp_wanted_point& wanted, double contact2) {
  return distance2(store.xyz(wanted.source), wanted.point.xyz) <= contact2 &&
         (is_within_reach(store, wanted.element, wanted.point.uv, std::sqrt(contact2)) ||
          lies_along_face(store, wanted));
}

// The side of the surface on which a point lies, along the normal at its foot `uv`: 0 when the offset leaves the
// normal, as where a search stopped at the border of the surface's parameters, whose sign says nothing about the side.
int side_of_surface(const vornix_cad_face* face, vec2 uv, vec3 point) {
  vec3 xyz, su, sv;
  if (vx_surface_point(face, uv, xyz, su, sv) != VX_OK) return 0;
  const vec3 offset = point - xyz, normal = cross(su, sv);
  const double height = dot(offset, normal);
  if (vx_square(height) < vx_square(kFootCosine) * norm2(offset) * norm2(normal)) return 0;
  return (height > 0) - (height < 0);
}

// The side of the other face on which the source lies, at the point opposite it: 0 when it lies on the face, or
// opposite a point outside it, where the face does not reach, or when that point is not its foot.
int side_of_face(const kelvra_mpp& store, const kelvra_mpp_wanted_point& wanted, double contact2) {
  if (distance2(store.xyz(wanted.source), wanted.point.xyz) <= contact2 ||
      is_outside(store, wanted.element, wanted.point.uv)) {
    return 0;
  }
  return side_of_surface(store.face_info(wanted.element)->face, wanted.point.uv, store.xyz(wanted.source));
}

// A corner of a triangle on one side of the other face, and the point opposite it there.
struct sided_corner {
  int k = -1;  // none
  vec2 foot;   // on the other face
};

// The corners of one triangle that lie above and below the other face.
struct straddle {
  sided_corner above, below;

  void add(int k, int side, vec2 foot) {
    sided_corner& corner = side > 0 ? above : below;
    if (side != 0 && corner.k < 0) corner = {k, foot};
  }
  bool is_found() const { return above.k >= 0 && below.k >= 0; }
};

// Whether a point of the face of `own` and its foot on the face of `other` both lie inside their faces.
bool meet_inside(const kelvra_mpp& store, int own, vec2 uv, int other, vec2 foot) {
  return !is_outside(store, own, uv) && !is_outside(store, other, foot);
}

// Whether the face of `own` passes through that of `other` between its corners on either side, at a point inside both
// faces. The way between them in the uv of `own` is halved, keeping a corner on each side; the faces cross only
// where that point lies in the face of `own` and stands opposite the other face. Where the surface of `own` bends round
// the other face's border, as a clip round the end of a plate, its corners lie on both sides but the faces never meet:
// their triangles cross because they are too coarse, and the corrections part them. So where a side of the triangle
// cuts across a notch of its own face, as the end of that clip, whose notch holds the plate: the way leaves the face.
bool faces_cross_between(const kelvra_mpp& store, int own, int other, const straddle& sides, double contact2) {
  if (!sides.is_found() || !store.face_info(own)) return false;
  const vornix_cad_face *face = store.face_info(own)->face, *other_face = store.face_info(other)->face;
  struct way_point {
    vec2 uv, foot;  // on the face of `own`, and opposite it on the other face
  };
  way_point above = {store.corner_uv(own, sides.above.k), sides.above.foot},
            below = {store.corner_uv(own, sides.below.k), sides.below.foot};
  for (int step = 0; step < kCrossingSearchSteps; ++step) {
    way_point middle = {(above.uv + below.uv) / 2, (above.foot + below.foot) / 2};
    vec3 point, opposite;
    if (vx_surface_point(face, middle.uv, point) != VX_OK ||
        kelvra_mpp_intersection_project_on_face(other_face, point, middle.foot) != VX_OK ||
        vx_surface_point(other_face, middle.foot, opposite) != VX_OK) {
      return false;
    }
    if (distance2(point, opposite) <= contact2) return meet_inside(store, own, middle.uv, other, middle.foot);
    const int side = side_of_surface(other_face, middle.foot, point);
    if (side == 0) return false;
    (side > 0 ? above : below) = middle;
  }
  return meet_inside(store, own, (above.uv + below.uv) / 2, other, (above.foot + below.foot) / 2);
}

void find_holder(kelvra_mpp& store, candidate& c) {
  const int holder = kelvra_mpp_intersection_locate_uv(store, c.wanted.element, c.wanted.point.uv);
  if (holder == 0 || store.element(holder).periodic_id != 0) return;
  c.wanted.holder = holder;
  c.key = urgency(store, c.wanted);
}

void kelvra_mpp_intersection_sort_candidates(std::array<candidate, 6>& candidates) {
  vx_heapsort_descending(candidates, [](const candidate& c) { return c.key; });
}

vx_status apply_most_urgent(kelvra_mpp& store, std::array<candidate, 6>& candidates, bool fine,
                            const kelvra_mpp_prevention_params& params) {
  kelvra_mpp_intersection_sort_candidates(candidates);
  for (const auto& [wanted, key] : candidates) {
    if (wanted.holder == 0) continue;
    int vertex = 0;
    VX_TRY(kelvra_mpp_intersection_insert_or_move(store, wanted, may_insert_for(store, wanted, params), fine, params,
                                                  vertex));
    if (vertex == 0) continue;
    if (vertex == store.vertex_count()) {
      kelvra_mpp_intersection_pair_memory_record(store.prevention_pairs, vertex, wanted.source);
    }
    break;
  }
  return VX_OK;
}

// ---- A triangle and a wire edge.

vx_status face_wire_vertex(kelvra_mpp& store, const kelvra_mpp_wanted_point& wanted, bool may_insert,
                           const kelvra_mpp_prevention_params& params, bool& inserted) {
  int vertex = 0;
  const int old_count = store.vertex_count();
  VX_TRY(kelvra_mpp_intersection_insert_or_move(store, wanted, may_insert, false, params, vertex));
  if (vertex <= old_count) return VX_OK;
  kelvra_mpp_intersection_pair_memory_record(store.prevention_pairs, vertex, wanted.source);
  inserted = true;
  return VX_OK;
}

}  // namespace

vx_status kelvra_mpp_intersection_fix_pair_by_insertion(kelvra_mpp& store, int t1, int t2,
                                                        const kelvra_mpp_prevention_params& params, bool& gave_up) {
  const double contact2 = contact_distance2(store, t1, t2);
  const bool on_two_faces = store.face_info(t1) != store.face_info(t2);
  // Borders that meet, and their vertices that coincide, are given up on one face too: the two lips of a slit in a face
  // that is not sewn touch all along, and vertices moved or inserted between them only fold the triangles on either
  // side.
  gave_up = have_coincident_corners(store, t1, t2, contact2) || have_meeting_borders(store, t1, t2, contact2);
  std::array<candidate, 6> candidates;
  std::array<straddle, 2> sides;
  for (int i = 0; i < 6 && !gave_up; ++i) {
    const auto [own, other] = i < 3 ? std::pair(t1, t2) : std::pair(t2, t1);
    const int v = store.element(own).v[i % 3];
    if (has_strayed(store, v, own)) {
      bool collapsed = false;
      VX_TRY(kelvra_mpp_intersection_collapse_corner(store, own, i % 3, collapsed));
      if (collapsed) return VX_OK;
    } else if (const auto opposite = opposite_point(store, v, other)) {
      candidates[i].wanted = {.source = v, .element = other, .point = opposite->point};
      gave_up = on_two_faces && touches_face(store, candidates[i].wanted, contact2);
      if (on_two_faces) {
        sides[i / 3].add(i % 3, side_of_face(store, candidates[i].wanted, contact2), candidates[i].wanted.point.uv);
      }
      if (!gave_up && opposite->is_closer) find_holder(store, candidates[i]);
    }
  }
  // Where the faces themselves pass through each other, so do their meshes, however fine.
  gave_up = gave_up || (on_two_faces && (faces_cross_between(store, t1, t2, sides[0], contact2) ||
                                         faces_cross_between(store, t2, t1, sides[1], contact2)));
  if (gave_up) return VX_OK;

  const double cosine = std::abs(dot(store.element(t1).normal, store.element(t2).normal));
  if (cosine < kPerpendicularCosine && !params.from_round(kPerpendicularPairsRound)) return VX_OK;
  return apply_most_urgent(store, candidates, cosine > kParallelCosine, params);
}

bool kelvra_mpp_intersection_wire_edge_rests_on_face(const kelvra_mpp& store, int t, int e, double tolerance) {
  const double contact2 = contact_distance2(store, box_of(store, t), kelvra_mpp_intersection_edge_box(store, e));
  const auto is_on_face = [&](int end) {
    const auto projection = kelvra_mpp_intersection_project_on_element_face(store, end, t);
    return projection && distance2(projection->point.xyz, store.xyz(end)) <= contact2;
  };
  const auto [a, b] = store.edge(e).ends;
  const bool a_rests = is_on_face(a), b_rests = is_on_face(b);
  if (a_rests == b_rests) return a_rests;
  // Where it leaves the face, the edge may touch the triangle at its end and nowhere else.
  const vec3 resting = store.xyz(a_rests ? a : b), free = store.xyz(a_rests ? b : a);
  return kelvra_mpp_intersection_segment_triangle(kelvra_mpp_intersection_figure(store, store.element(t)), free,
                                                  lerp(resting, free, kelvra_mpp_edge_clearance), tolerance,
                                                  false) == kelvra_mpp_contact::none;
}

vx_status kelvra_mpp_intersection_fix_wire_edge_by_insertion(kelvra_mpp& store, int t, int e,
                                                             const kelvra_mpp_prevention_params& params,
                                                             bool& inserted) {
  inserted = false;
  const kelvra_mpp_face_info* const face = store.face_info(t);
  if (!face) return VX_OK;
  const std::array<int, 2> ends = store.edge(e).ends;

  // A projection may land a period away, where no triangle holds it; so one round takes the centre instead.
  if (params.in_round(kPeriodicCentreRound) && face->flags.any(kelvra_mpp_face_flag::periodic)) {
    kelvra_mpp_wanted_point centre = {.source = ends[0], .element = t, .point = {store.centre_uv(t), {}}, .holder = t};
    VX_TRY(vx_surface_point(face->face, centre.point.uv, centre.point.xyz));
    return face_wire_vertex(store, centre, params.third_round(), params, inserted);
  }

  for (const int end : ends) {
    const auto projection = kelvra_mpp_intersection_project_on_element_face(store, end, t);
    if (!projection || !projection->is_closer) continue;
    const int holder = kelvra_mpp_intersection_locate_uv(store, t, projection->point.uv);
    const kelvra_mpp_wanted_point wanted = {.source = end, .element = t, .point = projection->point, .holder = holder};
    VX_TRY(face_wire_vertex(store, wanted, may_insert_for(store, wanted, params), params, inserted));
  }
  return VX_OK;
}
