/*
 * Puts a new vertex inside an element by joining it to every side, which turns the element into a
 * fan of triangles. Every check comes before the first change to the store. The first triangle
 * reuses the element's number and the others are added as new elements. The two entry points share
 * this work and differ in the text that they trace.
 */
#include "postprocess/intersections/insertion.h"

#include "postprocess/store/measures.h"
#include "postprocess/store/messages.h"
#include "util/geometry.h"

namespace {

constexpr int kTraceVerbosity = 100;

// Whether every side of the element makes a triangle with `uv` that is large enough, all turning the same way.
bool is_well_inside(const kelvra_mpp& store, int t, const std::array<int, 4>& locations, vec2 uv) {
  const kelvra_mpp_element& element = store.element(t);
  int counter_clockwise = 0, clockwise = 0;
  for (int k = 0; k < element.vertex_count; ++k) {
    const double area = vx_triangle_area_2d(store.uv(locations[k]), store.uv(locations[element.next(k)]), uv);
    if (std::abs(area) < store.face_info(t)->uv_tolerance) return false;
    counter_clockwise += area > 0;
    clockwise += area < 0;
  }
  // For a quadrangle, three areas of one sign and one of the other give 3, not 4, and the point is
  // refused: one triangle of the fan would be turned over.
  return std::max(counter_clockwise, clockwise) == element.vertex_count;
}

void shape_triangle(kelvra_mpp& store, int t, std::array<int, 3> corners, std::array<int, 3> locations) {
  kelvra_mpp_element& element = store.element(t);
  element.v = {corners[0], corners[1], corners[2], 0};
  element.vertex_count = 3;
  // The current stamp has the next round of the loop test the triangle again.
  element.stamp = store.stamp;
  store.element_location(t).corner_locations = locations;
  kelvra_mpp_link_element(store, t);
  // Quality and normal depend on the corners, so they are renewed after these are set.
  kelvra_mpp_update_element_quality(store, t);
  kelvra_mpp_update_element_normal(store, t);
}

// Replaces the element by a fan of triangles around the point.
bool insert_fan(kelvra_mpp& store, int t, const kelvra_mpp_face_point& point) {
  if (store.element(t).is_frozen() || !store.face_info(t)) return false;
  const auto locations = kelvra_mpp_corner_locations(store, t);
  if (!locations || !is_well_inside(store, t, *locations, point.uv)) return false;

  // Corners and locations are held as copies, because the first pass of the loop below overwrites
  // those of element t while later passes still need them.
  const std::array<int, 4> corners = store.element(t).v;
  const int count = store.element(t).vertex_count;
  if (count == 4) {
    // Done before the fan is made, since the new triangles copy their locations from t.
    store.element(t).locations.truncate(1);
    store.element(t).built_location_count = 1;
  }
  // Element t keeps corners 0 and 1, so it leaves the balls of the others: corner 2 of a triangle,
  // corners 2 and 3 of a quadrangle.
  for (int k = 2; k < count; ++k) store.ball_hash.remove(corners[k], t);

  const int hub = kelvra_mpp_add_vertex(store, point.xyz);
  const int hub_location = kelvra_mpp_vertex_add_face_location(store, hub, store.face_info(t)->face, point.uv);
  // A triangle (a, b, c) with hub h becomes (a, b, h) under its own number, then (b, c, h) and (c,
  // a, h), all turning as the element did.
  for (int k = 0; k < count; ++k) {
    const int next = (k + 1) % count;
    const int blade = k == 0 ? t : kelvra_mpp_add_element(store, {});
    if (blade != t) kelvra_mpp_element_copy_locations(store, blade, t);
    store.element(blade).tag = store.element(t).tag;
    store.element(blade).flags.set(store.element(t).flags & kelvra_mpp_quadrangle_origins);
    shape_triangle(store, blade, {corners[k], corners[next], hub}, {(*locations)[k], (*locations)[next], hub_location});
    if (count == 4) store.element(blade).flags.set(kelvra_mpp_element_flag::fanned);
  }
  return true;
}

}  // namespace

bool kelvra_mpp_intersection_insert_in_triangle(kelvra_mpp& store, int t, const kelvra_mpp_face_point& point) {
  if (!insert_fan(store, t, point)) return false;
  kelvra_mpp_intersection_trace_insertion(store, "nb triangle : %ld\n");
  return true;
}

bool kelvra_mpp_intersection_insert_in_face(kelvra_mpp& store, int quadrangle, const kelvra_mpp_face_point& point) {
  if (!insert_fan(store, quadrangle, point)) return false;
  kelvra_mpp_intersection_trace_insertion(store, "nb faces : %ld\n");
  return true;
}

void kelvra_mpp_intersection_trace_insertion(const kelvra_mpp& store, const char* format) {
  if (store.verbose >= kTraceVerbosity) kelvra_mpp_send_text(store, format, store.element_count());
}
