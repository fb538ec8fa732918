#include "generate/generate.h"
#include "process/gradation/periodic.h"
#include "process/periodic_data.h"

void kelvra_periodic_build_correspondence(kelvra_cad_model& model) {
  using place = kelvra_periodic_groups::place;
  vx_vector<int>& ids = model.periodic->vertex_periodic_ids;
  ids.assign(model.vertices.count(), 0);

  const kelvra_periodic_groups groups(model);
  int next = 1;
  for (const auto& group : groups) {
    // The ends of edges are CAD points, which have classes of their own.
    if (group.where == place::edge_end) continue;
    for (const int vertex : groups.members(group)) ids[vertex] = next;
    ++next;
  }
}
