#pragma once

#include <cstdint>

#include "util/flags.h"
#include "util/metric.h"

enum class kelvra_size_flag : uint32_t {
  curved = 0x1,   // the curvature asks for a size noticeably below the maximal one; gradation never raises it
  raised = 0x2,   // by the gradation
  imposed = 0x4,  // by the spacing of an imposed discretisation
};

// The wanted size at a vertex: a metric, or in isotropic runs the one number `iso()`.
struct kelvra_vertex_size {
  kelvra_metric metric;
  vx_flags<kelvra_size_flag> flags;

  float& iso() { return metric.iso(); }
  float iso() const { return metric.iso(); }
};
