// Tells the host, in its own handles, about the entities the kernel could not handle: each vertex left outside the
// mesh, with its edges, triangles and topological entities, and the framework meshes they came from.
#pragma once

#include <unordered_set>

#include "volume/kernel/scheduler.h"

namespace ovrin::kernel {

class Reporter {
 public:
  explicit Reporter(Scheduler* scheduler);

  void AddVertexToReport(const SingleKernel& kernel, int vertex);
  void AddEdgeToReport(const SingleKernel& kernel, int edge);
  void AddTriangleToReport(const SingleKernel& kernel, int triangle);
  void AddTopoVertexToReport(const SingleKernel& kernel, int record);
  void AddTopoEdgeToReport(const SingleKernel& kernel, int record);
  void AddTopoFaceToReport(const SingleKernel& kernel, int record);
  // Gathers the reported entities on the main kernel and names their framework objects.
  void ReportFromAllToMain();

 private:
  Scheduler* scheduler_;
  std::unordered_set<int32_t> vertices_, edges_, triangles_, topo_vertices_, topo_edges_, topo_faces_;
};

}  // namespace ovrin::kernel
