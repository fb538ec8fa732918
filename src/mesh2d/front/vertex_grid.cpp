#include "mesh2d/front/vertex_grid.h"

namespace {

constexpr int kMinCells = 2;
constexpr int kMaxCells = 11111;

int cells_along(double extent, double cell_size) {
  return std::clamp(vx_to_int(extent / cell_size), kMinCells, kMaxCells);
}

}  // namespace

kelvra_mesh2d_vgrid::kelvra_mesh2d_vgrid(const box2& box, double cell_size_hint)
    : cells_u_(cells_along(box.extent().x, cell_size_hint)),
      cells_v_(cells_along(box.extent().y, cell_size_hint)),
      origin_(box.min),
      cell_size_{box.extent().x / cells_u_, box.extent().y / cells_v_},
      heads_(static_cast<int*>(vx_allocated(vornix_calloc(index(last_cell()) + 1, sizeof(int))))),
      entries_(1) {}

void kelvra_mesh2d_vgrid::add_vertex(vec2 uv, int vertex) {
  int& head = heads_[index(cell_of(uv))];
  entries_.push_back({vertex, head});
  head = vx_count(entries_) - 1;
}

void kelvra_mesh2d_vgrid::remove_vertex(vec2 uv, int vertex) {
  int* link = &heads_[index(cell_of(uv))];
  while (*link != 0 && entries_[*link].vertex != vertex) link = &entries_[*link].next;
  if (*link != 0) *link = entries_[*link].next;
}
