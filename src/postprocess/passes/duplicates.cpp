// Elements that have the same corners, as two faces give that overlap or are meshed by one element each.
#include "postprocess/operators/centre_insertion.h"
#include "postprocess/passes/passes.h"
#include "postprocess/store/tuple_hash.h"

namespace {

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

}  // namespace

vx_status kelvra_mpp_remove_duplicate_elements(kelvra_mpp& store) {
  const int count = store.element_count();
  first_elements firsts(count);
  vx_int_set treated;
  for (int t = 1; t <= count; ++t) {
    const kelvra_mpp_element& element = store.element(t);
    if (element.is_deleted() || element.is_frozen() || element.periodic_id != 0) continue;
    const int first = firsts.find_or_insert(element, t);
    if (first == t) continue;
    VX_TRY(insert_at_centre(store, t));
    if (treated.add(first)) VX_TRY(insert_at_centre(store, first));
  }
  return VX_OK;
}
