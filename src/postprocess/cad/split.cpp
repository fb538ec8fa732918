#include "postprocess/cad/split.h"

#include <algorithm>
#include <optional>

#include "postprocess/operators/candidates.h"
#include "postprocess/store/measures.h"
#include "util/cad_access.h"
#include "util/geometry.h"

namespace {

struct side {
  int a, b;
  kelvra_mpp_face_span span;  // in the element that was named
  int edge;                   // 0 inside a face
};

struct corner {
  int vertex, location;
};

// An element along the side, and the location of the new vertex in it.
struct cut {
  int element, location;
};

kelvra_mpp_face_span span_in(const kelvra_mpp& store, int t, int a, int b) {
  return {kelvra_mpp_corner_location(store, t, a), kelvra_mpp_corner_location(store, t, b)};
}

bool is_divisible(const kelvra_mpp_edge& edge) { return !kelvra_mpp_is_imposed(edge.status) && edge.periodic_id == 0; }

// ---- The elements to split

kelvra_mpp_row elements_along(const kelvra_mpp& store, const side& s) {
  kelvra_mpp_row elements;
  for (const int t : store.ball(s.a)) {
    if (store.element(t).side_of(s.a, s.b) >= 0) elements.push_back(t);
  }
  return elements;
}

// A pole has many locations on its face, and the two elements of a side that ends there may use different ones.
int partner_at_pole(const kelvra_mpp& store, const side& s, int t, const kelvra_mpp_row& along) {
  int partner = 0;
  for (const int n : along) {
    const kelvra_mpp_face_span span = span_in(store, n, s.a, s.b);
    if (n == t || (span[0] != s.span[0] && span[1] != s.span[1])) continue;
    if (partner != 0) return 0;
    partner = n;
  }
  return partner;
}

// On a CAD edge, all the elements along the side. Inside a face, those of t's own sheet: others may join the same two
// vertices beyond a seam, or on another face. Empty when the split would tear the mesh open.
kelvra_mpp_row elements_to_split(const kelvra_mpp& store, const side& s, int t) {
  const kelvra_mpp_row along = elements_along(store, s);
  if (s.edge != 0) {
    const bool on_faces = std::ranges::all_of(along, [&](int n) { return store.element_location(n).is_on_face(); });
    return on_faces ? along : kelvra_mpp_row();
  }

  kelvra_mpp_row sheet;
  for (const int n : along) {
    if (span_in(store, n, s.a, s.b) == s.span) sheet.push_back(n);
  }
  if (sheet.size() != 1 || along.size() == 1 || kelvra_mpp_find_edge(store, s.a, s.b) != 0) return sheet;
  if (const int partner = partner_at_pole(store, s, t, along)) {
    sheet.push_back(partner);
    return sheet;
  }
  return along.size() == 2 ? kelvra_mpp_row() : sheet;
}

// ---- The checks

// On a seam p has a location on either side of the face; the element's is the one in line with its own corners.
int location_in(const kelvra_mpp& store, const side& s, int t, int p) {
  if (s.edge == 0) return store.vertex(p).locations.front();
  const kelvra_mpp_face_span span = span_in(store, t, s.a, s.b);
  int best = kelvra_mpp_no_location;
  double least_area = vx_infinity;
  for (const int id : store.vertex(p).locations) {
    if (store.vertex_locations[id].entity != store.face_info(t)->face) continue;
    const double area = std::abs(vx_triangle_area_2d(store.uv(span[0]), store.uv(span[1]), store.uv(id)));
    if (area < least_area) least_area = area, best = id;
  }
  return best;
}

vornix_cad_face* face_of(const kelvra_mpp& store, int t) {
  const kelvra_mpp_face_info* const info = store.face_info(t);
  return info ? info->face : nullptr;
}

int locations_on_face(const kelvra_mpp& store, int e, vornix_cad_face* face) {
  return static_cast<int>(std::ranges::count_if(store.edge(e).locations, [&](int id) {
    const kelvra_mpp_edge_location& location = store.edge_locations[id];
    return location.is_on_edge() && vx_get(vornix_cad_edge_get_face, location.cad_edge()) == face;
  }));
}

// The (u, v) of the chord a-b in element t, of the element's corner after it and of the new vertex p on t's face.
struct chord_view {
  vec2 a, b, beyond, p;
};

std::optional<chord_view> view_from(const kelvra_mpp& store, const side& s, int t, int p) {
  const kelvra_mpp_element& element = store.element(t);
  const int beyond = element.v[element.next(element.next(element.side_of(s.a, s.b)))];
  const std::array locations = {kelvra_mpp_corner_location(store, t, s.a), kelvra_mpp_corner_location(store, t, s.b),
                                kelvra_mpp_corner_location(store, t, beyond), location_in(store, s, t, p)};
  if (std::ranges::count(locations, kelvra_mpp_no_location) != 0) return std::nullopt;
  return chord_view{store.uv(locations[0]), store.uv(locations[1]), store.uv(locations[2]), store.uv(locations[3])};
}

double gap(const chord_view& view) { return vx_point_segment_dist2(view.p, view.a, view.b); }

// Whether the element covers the side of its chord where the curve runs.
bool covers_curve(const chord_view& view) {
  const double beyond = vx_triangle_area_2d(view.a, view.b, view.beyond),
               curve = vx_triangle_area_2d(view.a, view.b, view.p);
  return (beyond > 0 && curve > 0) || (beyond < 0 && curve < 0);
}

// Of the elements of one face along the side, those that the curve through p bounds: the ones whose chord is nearest
// p in (u, v), which on a periodic face tells the copies of the chord apart; and of elements on the same chord (the
// face around a hole that two chords have closed), the one on the side where the curve runs.
kelvra_mpp_row bounded_among(const kelvra_mpp& store, const side& s, const kelvra_mpp_row& on_face, int p, int uses) {
  vx_vector<chord_view> views;
  for (const int t : on_face) {
    const std::optional<chord_view> view = view_from(store, s, t, p);
    if (!view) return {};
    views.push_back(*view);
  }
  const double nearest = gap(*std::ranges::min_element(views, {}, gap));
  kelvra_mpp_row bounded;
  for (int i = 0; i < on_face.size(); ++i) {
    if (gap(views[i]) == nearest) bounded.push_back(on_face[i]);
  }
  if (bounded.size() <= uses) return bounded;
  kelvra_mpp_row beside;
  for (int i = 0; i < on_face.size(); ++i) {
    if (gap(views[i]) == nearest && covers_curve(views[i])) beside.push_back(on_face[i]);
  }
  return beside;
}

// The elements along the side that edge s.edge bounds, once the new vertex p is placed on its curves: on each of its
// faces, as many as the edge has uses there. Empty when that does not tell them apart.
kelvra_mpp_row elements_bounded_by(const kelvra_mpp& store, const side& s, int p) {
  const kelvra_mpp_row along = elements_along(store, s);
  kelvra_mpp_row bounded;
  for (const int id : store.edge(s.edge).locations) {
    const kelvra_mpp_edge_location& location = store.edge_locations[id];
    if (!location.is_on_edge()) return {};
    vornix_cad_face* const face = vx_get(vornix_cad_edge_get_face, location.cad_edge());
    if (std::ranges::any_of(bounded, [&](int t) { return face_of(store, t) == face; })) continue;

    kelvra_mpp_row on_face;
    for (const int t : along) {
      if (face_of(store, t) == face && store.element_location(t).is_on_face()) on_face.push_back(t);
    }
    const int uses = locations_on_face(store, s.edge, face);
    if (on_face.size() > uses) on_face = bounded_among(store, s, on_face, p, uses);
    if (on_face.size() != uses) return {};
    bounded.append(on_face);
  }
  return bounded;
}

enum class verdict { sound, flat, inverted };

verdict judge_halves(const kelvra_mpp& store, const cut& triangle, int ka, int kb) {
  const int t = triangle.element;
  const vec2 a = store.corner_uv(t, ka), b = store.corner_uv(t, kb), c = store.corner_uv(t, 3 - ka - kb);
  const vec2 p = store.uv(triangle.location);
  const double whole = vx_triangle_area_2d(a, b, c);
  if (whole == 0) return verdict::flat;
  for (const double half : {vx_triangle_area_2d(a, p, c), vx_triangle_area_2d(p, b, c)}) {
    if (std::abs(half) < store.face_info(t)->uv_tolerance) return verdict::flat;
    if (whole > 0 ? half < 0 : half > 0) return verdict::inverted;
  }
  return verdict::sound;
}

// One cut for each element that the store's newest vertex can split, up to the first that it cannot.
vx_status plan_cuts(kelvra_mpp& store, const side& s, const kelvra_mpp_row& elements, bool check_intersections,
                    vx_vector<cut>& cuts, int& inverted) {
  for (const int t : elements) {
    const cut planned = {t, location_in(store, s, t, store.vertex_count())};
    if (planned.location == kelvra_mpp_no_location) break;
    if (store.element(t).is_triangle()) {
      const int ka = store.element(t).corner_of(s.a), kb = store.element(t).corner_of(s.b);
      const verdict shape = judge_halves(store, planned, ka, kb);
      if (shape == verdict::inverted) inverted = t;
      if (shape != verdict::sound) break;

      bool hit = false;
      if (check_intersections) VX_TRY(kelvra_mpp_candidate_intersects(store, t, ka, kb, elements, hit));
      if (hit) break;
    }
    cuts.push_back(planned);
  }
  return VX_OK;
}

// ---- The cuts

void set_corner(kelvra_mpp& store, int t, int k, corner c) {
  store.element(t).v[k] = c.vertex;
  store.element_location(t).corner_locations[k] = c.location;
}

int copy_triangle(kelvra_mpp& store, int t) {
  const int copy = kelvra_mpp_add_element(store, store.element(t).v);
  kelvra_mpp_element_copy_locations(store, copy, t);
  store.element(copy).tag = store.element(t).tag;
  store.element(copy).flags.set(store.element(t).flags & kelvra_mpp_quadrangle_origins);
  return copy;
}

void commit_triangle(kelvra_mpp& store, int t) {
  store.element(t).stamp = store.stamp;
  kelvra_mpp_link_element(store, t);
  kelvra_mpp_update_element_quality(store, t);
  kelvra_mpp_update_element_normal(store, t);
}

void cut_triangle(kelvra_mpp& store, const side& s, int t, corner p) {
  const int n = copy_triangle(store, t);
  set_corner(store, n, store.element(n).corner_of(s.a), p);
  set_corner(store, t, store.element(t).corner_of(s.b), p);
  store.ball_hash.remove(s.b, t);
  for (const int part : {t, n}) commit_triangle(store, part);
}

void cut_quadrangle(kelvra_mpp& store, const side& s, int t, corner p) {
  kelvra_mpp_element& quadrangle = store.element(t);
  const int ka = quadrangle.corner_of(s.a), kb = quadrangle.corner_of(s.b);
  const bool forward = quadrangle.next(ka) == kb;
  const auto corner_at = [&](int k) {
    const int v = quadrangle.v[k % 4];
    return corner{v, kelvra_mpp_corner_location(store, t, v)};
  };
  const corner a = corner_at(ka), b = corner_at(kb), c = corner_at(ka + 2), d = corner_at(kb + 2);

  quadrangle.flags.set(kelvra_mpp_element_flag::cut_at_side);
  quadrangle.v[3] = 0;
  quadrangle.vertex_count = 3;
  quadrangle.locations.truncate(1);
  quadrangle.built_location_count = 1;
  const int beside_b = copy_triangle(store, t);
  const int opposite = copy_triangle(store, t);

  store.ball_hash.remove(b.vertex, t);
  store.ball_hash.remove(c.vertex, t);
  const auto shape = [&](int part, std::array<corner, 3> corners) {
    for (int k = 0; k < 3; ++k) set_corner(store, part, forward ? k : 2 - k, corners[k]);
    commit_triangle(store, part);
  };
  shape(t, {a, p, d});
  shape(opposite, {c, d, p});
  shape(beside_b, {p, b, c});
}

}  // namespace

vx_status kelvra_mpp_cad_split_edge(kelvra_mpp& store, int t, int a, int b, const kelvra_mpp_split_options& options,
                                    kelvra_mpp_split_result& result) {
  result = {};
  if (!store.element_location(t).is_on_face() || store.element(t).periodic_id != 0) return VX_OK;
  if (store.element(t).is_deleted() || store.element(t).side_of(a, b) < 0) return VX_ERROR;

  const int edge = options.edge != 0 ? options.edge : options.face_only ? 0 : kelvra_mpp_find_edge(store, a, b);
  const side s = {a, b, span_in(store, t, a, b), edge};
  if (s.edge != 0 && !is_divisible(store.edge(s.edge))) return VX_OK;
  const bool one_of_several = options.edge != 0;
  kelvra_mpp_row elements = one_of_several ? kelvra_mpp_row() : elements_to_split(store, s, t);
  if (!one_of_several && elements.empty()) return VX_OK;

  bool placed = false;
  VX_TRY(one_of_several ? kelvra_mpp_cad_place_on_edge_curves(store, s.edge, a, b, options.target, placed)
                        : kelvra_mpp_cad_place_new_vertex(store, a, b, s.span, options.target,
                                                          {.skip_cad_edge = options.face_only}, placed));
  if (!placed) return VX_OK;
  if (one_of_several) elements = elements_bounded_by(store, s, store.vertex_count());
  if (elements.empty()) {
    kelvra_mpp_withdraw_vertex(store);
    return VX_OK;
  }

  vx_vector<cut> cuts;
  const vx_status status = plan_cuts(store, s, elements, options.check_intersections, cuts, result.inverted);
  if (vx_count(cuts) != elements.size()) {
    kelvra_mpp_withdraw_vertex(store);
    return status;
  }

  result.vertex = store.vertex_count();
  if (s.edge != 0) kelvra_mpp_cad_divide_edge(store, s.edge, result.vertex);
  for (const auto [n, location] : cuts) {
    (store.element(n).is_triangle() ? cut_triangle : cut_quadrangle)(store, s, n, {result.vertex, location});
  }
  return VX_OK;
}
