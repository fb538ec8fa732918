// Elements that have the same corners, as two faces give that overlap or are meshed by one element each, and
// quadrangles that fold over another element along three of their corners.
#include "postprocess/operators/centre_insertion.h"
#include "postprocess/operators/collapse.h"
#include "postprocess/passes/passes.h"
#include "postprocess/store/messages.h"
#include "postprocess/store/tuple_hash.h"

namespace {

// Each walk over a large mesh takes long enough for the host to be asked between blocks of elements.
constexpr int kElementsPerPoll = 1 << 15;

// The first element met on each set of corners.
class first_elements {
 public:
  explicit first_elements(int expected_count) : triangles_(expected_count) {}

  int find_or_insert(const kelvra_mpp_element& element, int t) {
    if (element.is_quadrangle()) return quadrangles_.value(quadrangles_.insert({element.v}, t));
    return triangles_.value(triangles_.insert({{element.v[0], element.v[1], element.v[2]}}, t));
  }

 private:
  vx_unordered_triple_map triangles_;
  vx_quad_map quadrangles_;
};

vx_status insert_at_centre(kelvra_mpp& store, int t) {
  int vertex = 0;
  return store.element(t).is_triangle() ? kelvra_mpp_insert_at_triangle_centre(store, t, vertex)
                                        : kelvra_mpp_insert_at_quadrangle_centre(store, t, vertex);
}

// Two triangles on the same corners that close on each other at a corner no other element has, and hang from a side
// that other elements share: a pocket without area on a side that the rest of the surface already closes, which a
// vertex inside each would leave as it is. Its own corner, or 0.
int pocket_corner(const kelvra_mpp& store, int t, int u) {
  const kelvra_mpp_element& element = store.element(t);
  const auto only_pair = [&](int w) { return w == t || w == u; };
  const auto has_only_pair = [&](int v) {
    for (const int w : store.ball(v)) {
      if (!only_pair(w)) return false;
    }
    return true;
  };
  for (int k = 0; k < 3; ++k) {
    if (!has_only_pair(element.v[k])) continue;
    const int a = element.v[element.next(k)], b = element.v[element.previous(k)];
    for (const int w : store.ball(a)) {
      if (!only_pair(w) && store.element(w).has_corner(b)) return element.v[k];
    }
  }
  return 0;
}

// Sends the pocket's own corner onto another corner, which removes both triangles and joins the sides they hid.
vx_status close_pocket(kelvra_mpp& store, int t, int corner, bool& done) {
  const kelvra_mpp_element& element = store.element(t);
  const int kept = element.v[element.next(element.corner_of(corner))];
  return kelvra_mpp_collapse_edge(store, corner, kept, kelvra_mpp_collapse_mode::force, {}, done);
}

bool is_compared(const kelvra_mpp_element& element) {
  return !element.is_deleted() && !element.is_frozen() && element.periodic_id == 0;
}

// Whether three consecutive corners of the element run round the triangle (a, b, c) the other way.
bool runs_back_round(const kelvra_mpp_element& element, int a, int b, int c) {
  for (int k = 0; k < element.vertex_count; ++k) {
    const int x = element.v[k], y = element.v[element.next(k)], z = element.v[element.next(element.next(k))];
    if ((x == c && y == b && z == a) || (x == b && y == a && z == c) || (x == a && y == c && z == b)) return true;
  }
  return false;
}

// A quadrangle whose half along a diagonal is the triangle that another element spans on the same three corners,
// turned the other way, lies folded flat onto it. Two faces give that where they mesh a tube thinner than an element
// straight across, each its own side of the tube, which is closed there. Each of the two gets a vertex inside, on its
// own face, as duplicates do, which opens the tube again.
vx_status separate_folded_quadrangles(kelvra_mpp& store, int count, vx_int_set& treated) {
  for (int t = 1; t <= count; ++t) {
    if (t % kElementsPerPoll == 0) VX_TRY(kelvra_mpp_poll(store));
    const kelvra_mpp_element& element = store.element(t);
    if (!element.is_quadrangle() || !is_compared(element)) continue;
    for (int k = 0; k < 4; ++k) {
      const int a = element.v[k], b = element.v[element.next(k)], c = element.v[element.next(element.next(k))];
      int other = 0;
      for (const int u : store.ball(b)) {
        if (u != t && is_compared(store.element(u)) && runs_back_round(store.element(u), a, b, c)) {
          other = u;
          break;
        }
      }
      if (other == 0) continue;
      if (treated.add(t)) VX_TRY(insert_at_centre(store, t));
      if (treated.add(other)) VX_TRY(insert_at_centre(store, other));
      break;
    }
  }
  return VX_OK;
}

}  // namespace

vx_status kelvra_mpp_remove_duplicate_elements(kelvra_mpp& store) {
  const int count = store.element_count();
  first_elements firsts(count);
  vx_int_set treated;
  for (int t = 1; t <= count; ++t) {
    if (t % kElementsPerPoll == 0) VX_TRY(kelvra_mpp_poll(store));
    const kelvra_mpp_element& element = store.element(t);
    if (!is_compared(element)) continue;
    const int first = firsts.find_or_insert(element, t);
    if (first == t) continue;
    if (element.is_triangle() && !treated.contains(first)) {
      if (const int corner = pocket_corner(store, t, first)) {
        bool done = false;
        VX_TRY(close_pocket(store, t, corner, done));
        if (done) continue;
      }
    }
    VX_TRY(insert_at_centre(store, t));
    if (treated.add(first)) VX_TRY(insert_at_centre(store, first));
  }
  return separate_folded_quadrangles(store, count, treated);
}
