/*
 * Turns analytic shapes into the faces, edges and wires of a core-library CAD. The shape methods
 * come down to face, edge and wire, which store an evaluator in a deque and hand its address to
 * the library as callback data. Edges and wires first pass through identify_curve and point_id,
 * which compare 3D positions so that coinciding ends and curves get equal ids; this is what joins
 * faces built separately. A face has to exist before its edges, because their ends are found by
 * evaluating its surface.
 */
#include "models/cad_builder.h"

#include <algorithm>
#include <numbers>
#include <stdexcept>

namespace example {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kTurn = 2 * kPi;

// Points closer than this, relative to their distance from the origin plus one, are the same.
constexpr double kSamePlace = 1e-12;
// No two points of a regular grid have the same abscissa along it.
constexpr point3 kSlantedAxis{0.8017, 0.5345, 0.2673};

// Adding one keeps the tolerance above zero at the origin; at a distance of 999 it is 1e-9.
double tolerance_at(point3 p) { return kSamePlace * (1 + norm(p)); }

bool same_place(point3 a, point3 b) { return norm(a - b) <= tolerance_at(a); }

template <class T>
T* made(T* handle) {
  if (!handle) throw std::runtime_error("the core library refused an entity of the model");
  return handle;
}

void put(double* output, point2 p) {
  if (output) output[0] = p.u, output[1] = p.v;
}

void put(double* output, point3 p) {
  if (output) output[0] = p.x, output[1] = p.y, output[2] = p.z;
}

// The library calls this through a C function pointer, so an exception must not leave it and
// becomes a status instead. The geometry is the item that face stored in surfaces_.
vornix_status evaluate_surface(const double uv[2], double* xyz, double* su, double* sv, double* suu, double* suv,
                               double* svv, void* geometry) try {
  const surface_point s = (*static_cast<const surface*>(geometry))(uv[0], uv[1]);
  put(xyz, s.p);
  put(su, s.du);
  put(sv, s.dv);
  put(suu, s.duu);
  put(suv, s.duv);
  put(svv, s.dvv);
  return VORNIX_OK;
} catch (...) {
  return VORNIX_ERROR;
}

// Curve must be the exact type stored behind the pointer, since the cast cannot check it: curve2
// for edges, curve3 for wires.
template <class Curve>
vornix_status evaluate_curve(double t, double* point, double* first, double* second, void* geometry) try {
  const auto c = (*static_cast<const Curve*>(geometry))(t);
  put(point, c.p);
  put(first, c.dt);
  put(second, c.dtt);
  return VORNIX_OK;
} catch (...) {
  return VORNIX_ERROR;
}

// Calls the stored surface directly, so what it throws reaches the builder's caller. This holds
// only for faces made by face, whose user data is a surface.
point3 position_on(const vornix_cad_face* face, point2 uv) {
  void* geometry = nullptr;
  vornix_cad_face_get_surf(face, nullptr, &geometry);
  return (*static_cast<const surface*>(geometry))(uv.u, uv.v).p;
}

// For t from 0 to 1.
template <class Point>
auto straight_curve(Point from, Point to) {
  // The weighted sum gives exactly `to` at t = 1, so lines that share a corner end at the same
  // coordinates.
  return [=](double t) { return curve_point<Point>{(1 - t) * from + t * to, to - from, {}}; };
}

// Passes through centre + a at t = 0, and centre + b a quarter of a turn later.
template <class Point>
auto round_curve(Point centre, Point a, Point b) {
  return [=](double t) {
    const Point radial = std::cos(t) * a + std::sin(t) * b;
    return curve_point<Point>{centre + radial, std::cos(t) * b - std::sin(t) * a, -1 * radial};
  };
}

// Twice the area of a flat loop, along its normal.
point3 area_vector(const cad_builder::loop& corners) {
  // Adds up a fan of triangles from the first corner; those that turn backwards subtract, so
  // concave loops work too. A unit square gives 1 + 1 = 2, and fewer than three corners give zero.
  point3 sum;
  for (size_t i = 2; i < corners.size(); ++i) sum = sum + cross(corners[i - 1] - corners[0], corners[i] - corners[0]);
  return sum;
}

// A hole must run clockwise in uv to keep the face on its left, so one that turns about the normal
// is reversed. The outer loop needs no such test, because polygon takes the normal from that loop.
std::vector<point2> flatten(const cad_builder::loop& corners, const frame& plane, bool is_hole) {
  std::vector<point2> uv;
  for (const point3 corner : corners) uv.push_back(plane.project(corner - plane.origin));
  if (is_hole && dot(area_vector(corners), plane.z) > 0) std::reverse(uv.begin(), uv.end());
  return uv;
}

}  // namespace

cad_builder::cad_builder(vornix_context* context) : cad_(made(vornix_cad_new(context))) {
  // Detached, the CAD may be deleted before or after its context.
  vornix_context_detach_object(context, cad_);
  // Evaluators given to face, edge and wire must therefore bear being called from several threads
  // at once.
  vornix_cad_set_thread_safety(cad_, 1);
}

// The deques are destroyed only after this body, so the callback data outlives the deletion of the
// CAD.
cad_builder::~cad_builder() { vornix_cad_delete(cad_); }

// The counters run on, so ids never repeat; the planes and evaluators stay, because the faces
// already made still need them.
void cad_builder::disconnect() {
  points_.clear();
  curves_.clear();
}

// Returns the id of a known point at this place, or makes a vertex with a new id. The axis has a
// length of almost one, so points that are close in space are as close in abscissa, and only a
// narrow band of the map needs searching.
int cad_builder::point_id(point3 position) {
  const double abscissa = dot(position, kSlantedAxis);
  const auto end = points_.upper_bound(abscissa + tolerance_at(position));
  for (auto known = points_.lower_bound(abscissa - tolerance_at(position)); known != end; ++known) {
    if (same_place(known->second.position, position)) return known->second.id;
  }
  double xyz[3];
  put(xyz, position);
  made(vornix_cad_vertex_new(cad_, ++last_point_, xyz));
  points_.emplace(abscissa, known_point{position, last_point_});
  return last_point_;
}

// Looks for a known curve with the same ends and the same points at a quarter and three quarters
// of the range. Two samples also tell the direction: a circle run backwards has them swapped,
// though its ends are equal.
cad_builder::curve_ids cad_builder::identify_curve(const std::function<point3(double)>& position, double tmin,
                                                   double tmax) {
  const int first = point_id(position(tmin));
  const int last = point_id(position(tmax));
  const point3 quarter = position(std::lerp(tmin, tmax, 0.25));
  const point3 three_quarters = position(std::lerp(tmin, tmax, 0.75));
  // A pole has an id of its own, even where several faces meet.
  if (first == last && same_place(quarter, position(tmin))) return {first, last, ++last_curve_, true};

  // Sorted, so that a use from point 5 to point 2 finds the curve stored from 2 to 5.
  const std::pair<int, int> ends = std::minmax(first, last);
  // Different curves may join the same points: both seams of a torus start and end at its one
  // corner, and only the samples tell them apart.
  for (auto [known, end] = curves_.equal_range(ends); known != end; ++known) {
    const known_curve& c = known->second;
    const bool along = same_place(c.quarter, quarter) && same_place(c.three_quarters, three_quarters);
    const bool against = same_place(c.quarter, three_quarters) && same_place(c.three_quarters, quarter);
    // The ends keep the order of this use, even when the shared curve was first run the other way.
    if (along || against) return {first, last, c.id, false};
  }
  curves_.emplace(ends, known_curve{quarter, three_quarters, ++last_curve_});
  return {first, last, last_curve_, false};
}

vornix_cad_face* cad_builder::face(surface geometry) {
  vornix_cad_face* face =
      made(vornix_cad_face_new(cad_, ++last_face_, evaluate_surface, &surfaces_.emplace_back(std::move(geometry))));
  vornix_cad_face_set_tag(face, last_face_);
  return face;
}

vornix_cad_edge* cad_builder::edge(vornix_cad_face* face, curve2 geometry, double tmin, double tmax) {
  // Curves are compared in 3D, so edges with different uv on two faces, or the two sides of a
  // seam, can share an id.
  const curve_ids ids = identify_curve([&](double t) { return position_on(face, geometry(t).p); }, tmin, tmax);
  vornix_cad_edge* edge = made(vornix_cad_edge_new(face, ids.curve, tmin, tmax, evaluate_curve<curve2>,
                                                   &uv_curves_.emplace_back(std::move(geometry))));
  vornix_cad_edge_set_tag(edge, ids.curve);
  vornix_cad_edge_set_extremities(edge, ids.first_point, ids.last_point);
  vornix_cad_edge_set_degenerated(edge, ids.is_pole);
  vornix_cad_edge_set_orientation(edge, VORNIX_ORIENTATION_FORWARD);
  return edge;
}

// Wires take their ids from the same table as edges, so a wire along a known edge gets that edge's
// id.
vornix_cad_wire* cad_builder::wire(curve3 geometry, double tmin, double tmax) {
  const curve_ids ids = identify_curve([&](double t) { return geometry(t).p; }, tmin, tmax);
  vornix_cad_wire* wire = made(vornix_cad_wire_new(cad_, ids.curve, tmin, tmax, evaluate_curve<curve3>,
                                                   &space_curves_.emplace_back(std::move(geometry))));
  vornix_cad_wire_set_tag(wire, ids.curve);
  vornix_cad_wire_set_extremities(wire, ids.first_point, ids.last_point);
  return wire;
}

vornix_cad_point* cad_builder::point(vornix_cad_face* face, point2 uv) {
  const double position[] = {uv.u, uv.v};
  return made(vornix_cad_point_new(face, point_id(position_on(face, uv)), position));
}

// Only the face flips. Its edges stay as they are, since their left side is judged in uv, which
// does not change.
vornix_cad_face* cad_builder::reversed(vornix_cad_face* face) {
  int32_t orientation = 0;
  vornix_cad_face_get_orientation(face, &orientation);
  vornix_cad_face_set_orientation(face, -orientation);
  return face;
}

vornix_cad_edge* cad_builder::line(vornix_cad_face* face, point2 from, point2 to) {
  return edge(face, straight_curve(from, to), 0, 1);
}

void cad_builder::lines(vornix_cad_face* face, const std::vector<point2>& corners) {
  for (size_t i = 0; i < corners.size(); ++i) line(face, corners[i], corners[(i + 1) % corners.size()]);
}

vornix_cad_edge* cad_builder::internal_line(vornix_cad_face* face, point2 from, point2 to) {
  vornix_cad_edge* edge = line(face, from, to);
  vornix_cad_edge_set_property(edge, VORNIX_EDGE_INTERNAL);
  return edge;
}

// The parameter has to increase even when the angle decreases, so the second axis and both bounds
// change sign. From pi to 0, t runs from -pi to 0, and t = -pi / 2 still gives the point at angle
// pi / 2.
vornix_cad_edge* cad_builder::arc(vornix_cad_face* face, point2 centre, double radius, double from, double to) {
  const double turn = to < from ? -1 : 1;
  return edge(face, round_curve<point2>(centre, {radius, 0}, {0, turn * radius}), turn * from, turn * to);
}

vornix_cad_wire* cad_builder::line_wire(point3 from, point3 to) { return wire(straight_curve(from, to), 0, 1); }

vornix_cad_wire* cad_builder::circle_wire(const frame& at, double radius) {
  return wire(round_curve(at.origin, radius * at.x, radius * at.y()), 0, kTurn);
}

vornix_cad_face* cad_builder::plane(const frame& at) {
  vornix_cad_face* plane = face([at, y = at.y()](double u, double v) {
    return surface_point{at.origin + u * at.x + v * y, at.x, y};
  });
  // Kept for circle, which needs the frame to turn 3D positions into uv.
  planes_[plane] = at;
  return plane;
}

// The first corner becomes the origin and the first side the x axis, so the corners must lie in
// one plane and the first two must differ.
vornix_cad_face* cad_builder::polygon(const loop& outer, const std::vector<loop>& holes) {
  const frame at{outer.at(0), normalized(area_vector(outer)), normalized(outer.at(1) - outer[0])};
  vornix_cad_face* face = plane(at);
  lines(face, flatten(outer, at, false));
  for (const loop& hole : holes) lines(face, flatten(hole, at, true));
  return face;
}

// The plane must come from plane, polygon or disc, or the lookup throws std::out_of_range.
vornix_cad_edge* cad_builder::circle(vornix_cad_face* plane, const frame& at, double radius, bool is_hole) {
  const frame& support = planes_.at(plane);
  const point2 a = support.project(radius * at.x);
  const point2 b = support.project(radius * at.y());
  // An outer circle must turn anticlockwise in uv and a hole clockwise. Where the circle's frame
  // faces against the plane, as for a hole with z up in the bottom of a box, it already appears
  // clockwise and keeps its direction.
  const double turn = (cross(a, b) < 0) == is_hole ? 1 : -1;
  return edge(plane, round_curve(support.project(at.origin - support.origin), a, turn * b), 0, kTurn);
}

vornix_cad_face* cad_builder::disc(const frame& at, double radius) {
  vornix_cad_face* face = plane(at);
  circle(face, at, radius, false);
  return face;
}

vornix_cad_edge* cad_builder::round_hole(vornix_cad_face* plane, const frame& at, double radius) {
  return circle(plane, at, radius, true);
}

std::vector<vornix_cad_face*> cad_builder::box(point3 min, point3 max) {
  const auto rectangle = [&](double z) {
    return loop{{min.x, min.y, z}, {max.x, min.y, z}, {max.x, max.y, z}, {min.x, max.y, z}};
  };
  const loop low = rectangle(min.z), high = rectangle(max.z);
  // The bottom takes its corners in reverse, so that its normal points down and out of the box.
  std::vector<vornix_cad_face*> faces{polygon({low[0], low[3], low[2], low[1]}), polygon(high)};
  for (int i = 0; i < 4; ++i) faces.push_back(polygon({low[i], low[(i + 1) % 4], high[(i + 1) % 4], high[i]}));
  return faces;
}

// The sides run anticlockwise in uv from min, which keeps the face on their left. A side that
// shrinks to one point in 3D is marked as a pole by identify_curve.
vornix_cad_face* cad_builder::patch(surface geometry, point2 min, point2 max) {
  vornix_cad_face* patch = face(std::move(geometry));
  const double u_range[] = {min.u, max.u}, v_range[] = {min.v, max.v};
  vornix_cad_face_set_surface_parametric_range(patch, u_range, v_range);
  lines(patch, {min, {max.u, min.v}, max, {min.u, max.v}});
  return patch;
}

// The profile gives (radius, height) at v, and u turns it about z. The height does not depend on
// u, so the u derivatives hold only the radius times those of the unit circle: with radii 3 and 1,
// du has length 4 at v = 0. Faces point outwards when the profile runs upwards on the outer side.
vornix_cad_face* cad_builder::revolve(const frame& at, curve2 profile, double vmin, double vmax, bool closed_profile) {
  const auto geometry = [at, profile, parallel = round_curve({}, at.x, at.y())](double u, double v) {
    const curve_point<point3> round = parallel(u);
    const curve_point<point2> section = profile(v);
    const auto turned = [&](point2 p) { return p.u * round.p + p.v * at.z; };
    return surface_point{.p = at.origin + turned(section.p),
                         .du = section.p.u * round.dt,
                         .dv = turned(section.dt),
                         .duu = section.p.u * round.dtt,
                         .duv = section.dt.u * round.dt,
                         .dvv = turned(section.dtt)};
  };
  vornix_cad_face* face = patch(geometry, {0, vmin}, {kTurn, vmax});
  // A full turn always repeats in u; v repeats only when the profile closes on itself, as for a
  // torus.
  vornix_cad_face_set_surface_periodicity(face, 1, closed_profile, kTurn, closed_profile ? vmax - vmin : 0);
  return face;
}

vornix_cad_face* cad_builder::cylinder(const frame& at, double radius, double height) {
  return cone(at, radius, radius, height);
}

vornix_cad_face* cad_builder::cone(const frame& at, double base_radius, double top_radius, double height) {
  return revolve(at, straight_curve<point2>({base_radius, 0}, {top_radius, height}), 0, 1);
}

vornix_cad_face* cad_builder::sphere(const frame& at, double radius) {
  // v is the latitude, from the south pole to the north. The cosine there is not exactly zero in
  // floating point, but the tolerance still recognises both poles.
  return revolve(at, round_curve<point2>({}, {radius, 0}, {0, radius}), -kPi / 2, kPi / 2);
}

vornix_cad_face* cad_builder::torus(const frame& at, double ring_radius, double tube_radius) {
  return revolve(at, round_curve<point2>({ring_radius, 0}, {tube_radius, 0}, {0, tube_radius}), 0, kTurn, true);
}

}  // namespace example
