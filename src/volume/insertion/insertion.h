// The insertion of the imported surface vertices: the drivers, the treatment of what stays outside the mesh, and the
// vertex mover that shakes a blocking vertex.
#pragma once

#include <unordered_set>

#include "volume/insertion/inm.h"
#include "volume/insertion/steps.h"

namespace ovrin::kernel {

struct MoveParams {
  double volume_floor = 0.0;
  double volume_factor = 0.0;
  double skip_volume = 0.0;
  double quality_factor = 0.0;
  double quality_bound = 0.0;
  int options = 0;
};

// Moves one vertex toward a target as far as its ball allows, keeping every ball tetrahedron above a volume floor.
class VertexMover {
 public:
  VertexMover(SingleKernel& kernel, int capacity);
  VertexMover(const VertexMover&) = delete;
  VertexMover& operator=(const VertexMover&) = delete;
  ~VertexMover();

  void Reset();
  int CollectBall(int* collected);
  int MoveToward(const double* target, const MoveParams& params, int iterations, double min_step, double max_step,
                 int* moved);
  int Shake(const double* target, double min_step, const MoveParams& params, int* moved) {
    return MoveToward(target, params, 12, min_step, 1.0, moved);
  }

  SingleKernel* kernel;
  ovrin_legacy_int_list* ball = nullptr;
  ovrin_legacy_int_list* link = nullptr;
  ovrin_legacy_int_list* link_tets = nullptr;
  int vertex = 0;
  int start_tet = 0;
  int tet_stamp = 0;
  int vertex_stamp = 0;
  bool movable = false;
};

}  // namespace ovrin::kernel

namespace ovrin::vertex {

struct InsertionContext {
  explicit InsertionContext(SingleKernel& k) : kernel(k) {
    report.max_load_factor(1.0f);
    report.rehash(8);
  }
  SingleKernel& kernel;
  std::unordered_set<int> report;  // vertex ids for the reporter
  int warnings = 0;
  int errors = 0;
};
}  // namespace ovrin::vertex
