/*
 * Keeps vertices in linked chains, one for each cell, and turns a chain that grows too long into a
 * node with four quadrants. The sign of a slot tells the two apart, and additions and removals
 * follow the negative ones down by the vertex's (u,v). Entries and nodes refer to each other by
 * number, so their vectors can grow without breaking a link; number 0 of each is a placeholder
 * that lets 0 mean none. A search of a subdivided cell first collects the entries whose bounds may
 * meet the search volume.
 */
#include "mesh2d/front/vertex_grid.h"

namespace {

constexpr int kMinCells = 2;
constexpr int kMaxCells = 11111;
constexpr int kLongestChain = 24;

int cells_along(double extent, double cell_size) {
  // An extent of 1 with cells of 4 gives 0.25, raised to 2 cells; the constructor then derives the
  // true cell width, 0.5, from that count.
  return std::clamp(vx_to_int(extent / cell_size), kMinCells, kMaxCells);
}

}  // namespace

// A box around the point, along the axes of its metric, that holds everything within a metric distance of it.
class kelvra_mesh2d_vgrid::search_volume {
 public:
  search_volume(const kelvra_mesh2d& mesh, const kelvra_mesh2d_point& point, double radius) : centre_(point.xyz) {
    const kelvra_metric metric = mesh.anisotropic ? point.size.metric : kelvra_metric::isotropic(point.size.iso());
    for (int i = 0; i < 3; ++i) {
      axes_[i] = metric.axis(i);
      // A distance is the mean of the lengths at its two ends, so the length at this end is below twice the radius.
      half_widths_[i] = 2 * radius * metric.h[i];
    }
  }

  bool may_meet(const box3& box) const {
    const vec3 offset = box.centre() - centre_, half = 0.5 * box.extent();
    for (int i = 0; i < 3; ++i) {
      // The second term is the half extent of the box seen along the axis: half (1, 2, 0) on axis
      // (0.6, -0.8, 0) gives 0.6 + 1.6 = 2.2. With only these three axes tested, a box that misses
      // the volume may pass, but none that meets it is refused.
      if (std::abs(dot(offset, axes_[i])) > half_widths_[i] + dot(half, upper(axes_[i], -axes_[i]))) return false;
    }
    return true;
  }

 private:
  vec3 centre_, axes_[3], half_widths_;
};

kelvra_mesh2d_vgrid::kelvra_mesh2d_vgrid(const kelvra_mesh2d& mesh, double cell_size_hint)
    : mesh_(mesh),
      cells_u_(cells_along(mesh.box.extent().x, cell_size_hint)),
      cells_v_(cells_along(mesh.box.extent().y, cell_size_hint)),
      origin_(mesh.box.min),
      cell_size_{mesh.box.extent().x / cells_u_, mesh.box.extent().y / cells_v_},
      heads_(static_cast<slot*>(vx_allocated(vornix_calloc(index(last_cell()) + 1, sizeof(slot))))),
      entries_(1),
      nodes_(1) {}

void kelvra_mesh2d_vgrid::add_vertex(int vertex) {
  const vec2 uv = mesh_.uv(vertex);
  const mesh2d_cell cell = cell_of(uv);
  slot* head = &heads_[index(cell)];
  vec2 middle = centre(cell), half = 0.5 * cell_size_;
  // Each node passed on the way widens its bounds, or later searches would miss the vertex.
  // `middle` follows the quadrant in case it has to be split: in a cell from 0 to 4, x = 3 leads
  // to a half of 1 and a middle of 3.
  while (*head < 0) {
    node& parent = nodes_[-*head];
    parent.bounds.add(mesh_.xyz(vertex));
    head = &parent.quadrant_of(uv);
    half *= 0.5;
    middle = parent.centre + vec2{uv.x > parent.centre.x ? half.x : -half.x, uv.y > parent.centre.y ? half.y : -half.y};
  }
  entries_.push_back({vertex});
  link(*head, vx_count(entries_) - 1);
  if (entries_.back().length > kLongestChain) subdivide(*head, middle);
}

void kelvra_mesh2d_vgrid::remove_vertex(int vertex) {
  const vec2 uv = mesh_.uv(vertex);
  slot* head = &heads_[index(cell_of(uv))];
  while (*head < 0) head = &nodes_[-*head].quadrant_of(uv);
  while (*head != 0 && entries_[*head].vertex != vertex) head = &entries_[*head].next;
  // The entry stays in the vector, merely unlinked. Bounds and chain lengths are not reduced,
  // which can cost time but no vertices.
  if (*head != 0) *head = entries_[*head].next;
}

void kelvra_mesh2d_vgrid::add_triangulation() {
  using enum mesh2d_vertex_flag;
  for (int v = 1; v <= mesh_.vertex_count(); ++v) {
    const auto flags = mesh_.vertices[v].flags;
    if (flags.any(inserted) && flags.none(square_corner, removed, held_back)) add_vertex(v);
  }
}

void kelvra_mesh2d_vgrid::link(slot& head, int e) {
  entries_[e].next = head;
  entries_[e].length = entries_[head].length + 1;
  head = e;
}

void kelvra_mesh2d_vgrid::subdivide(slot& head, vec2 middle) {
  node parent;
  parent.centre = middle;
  // The slot may itself lie in `nodes_`, so it gets the new node's number before the push below
  // can move it. `next` is read before `link` overwrites it. The quadrants are not split further
  // here, even if one receives the whole chain.
  for (int e = std::exchange(head, -vx_count(nodes_)), next; e != 0; e = next) {
    next = entries_[e].next;
    parent.bounds.add(mesh_.xyz(entries_[e].vertex));
    link(parent.quadrant_of(mesh_.uv(entries_[e].vertex)), e);
  }
  nodes_.push_back(parent);
}

void kelvra_mesh2d_vgrid::collect(slot head, const search_volume& volume) {
  if (head < 0) {
    if (!volume.may_meet(nodes_[-head].bounds)) return;
    for (const slot quadrant : nodes_[-head].quadrants) collect(quadrant, volume);
    return;
  }
  for (int e = head; e != 0; e = entries_[e].next) {
    if (volume.may_meet(box3::around(mesh_.xyz(entries_[e].vertex)))) collected_.push_back(e);
  }
}

const vx_vector<int>& kelvra_mesh2d_vgrid::entries_near(slot root, const kelvra_mesh2d_point& point, double radius) {
  collected_.clear();
  collect(root, search_volume(mesh_, point, radius));
  // Splitting reverses chains and scatters them over quadrants; sorting by entry number brings
  // back the newest-first order. The result is a shared buffer that the next call clears, so a
  // visitor must not search this grid again.
  std::ranges::sort(collected_, std::ranges::greater());
  return collected_;
}
