/*
 * Stores periodicity declarations and copies them back out to callers. Each one keeps its own copy
 * of both lists, so the caller's arrays are free after `add`.
 */
#include "core/declarations.h"

namespace {

// The count is given even without a buffer, so a caller can ask for the length first and then pass
// a buffer of that size.
void copy_out(const vx_vector<int32_t>& list, int32_t* buffer, int32_t* count) {
  core_put(count, list.size());
  if (buffer) std::copy(list.begin(), list.end(), buffer);
}

}  // namespace

vx_status core_periodicities::add(const int32_t* first, int first_count, const int32_t* second, int second_count,
                                  vornix_transformation_fn transformation, void* user_data) {
  if (!core_is_array(first, first_count) || !core_is_array(second, second_count)) return VX_ERROR;
  return vx_guard([&] {
    declarations_.push_back(
        {{first, first + first_count}, {second, second + second_count}, {transformation, user_data}});
    // Updated once the declaration is stored, so a failed insertion leaves it unchanged. Lists of
    // 3 and 5 raise a longest of 4 to 5.
    longest_ = std::max({longest_, first_count, second_count});
  });
}

vx_status core_periodicities::get(int index, int32_t* first, int32_t* first_count, int32_t* second,
                                  int32_t* second_count, vornix_transformation_fn* transformation,
                                  void** user_data) const {
  if (!core_has_entry(declarations_, index)) return VX_ERROR;
  // Indices count from 1: index 1 reads entry 0.
  const declaration& found = declarations_[index - 1];
  copy_out(found.first, first, first_count);
  copy_out(found.second, second, second_count);
  return core_get_callback(&found, &declaration::transformation, transformation, user_data);
}
