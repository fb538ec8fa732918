// The records behind size maps and element-generation maps.
#pragma once

#include "core/context.h"
#include "vornix/sizemap.h"

template <class Function>
struct core_map : core_attached {
  int type = 0;
  Function function = nullptr;
  void* user_data = nullptr;
  vornix_delete_fn delete_user_data = nullptr;

  ~core_map() {
    if (delete_user_data) delete_user_data(user_data);
  }
};

struct vornix_element_generation_map : core_map<vornix_element_generation_fn> {};

struct vornix_sizemap : core_map<vornix_sizemap_fn> {
  int vertex_count = 0;      // of the mesh that the map was made on
  vx_vector<double> values;  // of a map in memory
};

inline constexpr int core_metric_width = 6;
