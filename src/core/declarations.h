// What meshes and CADs both hold: periodicity declarations and a tag system.
#pragma once

#include <memory>

#include "core/support.h"
#include "vornix/mesh.h"

// Lists of entities that are the images of each other.
class core_periodicities {
 public:
  int size() const { return vx_count(declarations_); }
  // The length of the longest list.
  int longest() const { return longest_; }

  vx_status add(const int32_t* first, int first_count, const int32_t* second, int second_count,
                vornix_transformation_fn transformation, void* user_data);
  vx_status get(int index, int32_t* first, int32_t* first_count, int32_t* second, int32_t* second_count,
                vornix_transformation_fn* transformation, void** user_data) const;

 private:
  struct declaration {
    vx_vector<int32_t> first;
    vx_vector<int32_t> second;
    core_callback<vornix_transformation_fn> transformation;
  };

  vx_vector<declaration> declarations_;
  int longest_ = 0;
};

inline int32_t* core_calloc_id_buffer(int count) {
  return static_cast<int32_t*>(vornix_calloc(count, sizeof(int32_t)));
}

struct core_tag_system_deleter {
  void operator()(vornix_tag_system* system) const { vornix_tag_system_delete(system); }
};
using core_tag_system = std::unique_ptr<vornix_tag_system, core_tag_system_deleter>;

template <class Record>
vx_status core_take_tag_system(Record* record, vornix_tag_system* system) {
  if (!record) return VX_ERROR;
  if (record->tag_system.get() != system) record->tag_system.reset(system);
  return VX_OK;
}
