// On a periodic face each seam vertex lies twice in the (u,v) plane. Where the two copies are only a few sizes apart
// the fronts could join them by one or two edges, which would close the surface into a sheet; a bridge of three
// constrained edges keeps it a tube.
#include <cmath>

#include "mesh2d/delaunay/boundary.h"
#include "mesh2d/front/insertion.h"
#include "mesh2d/front/placement.h"
#include "util/grid.h"
#include "util/hash2.h"

namespace {

constexpr double kLongestBridge = 3;
constexpr double kSplitLength = 0.02;
constexpr double kPierSpacing = 0.333;
constexpr double kMergeFraction = 0.16666666666666666;  // of the bridge's length
// A vertex whose area with a span is below this share of the span's squared length lies on it.
constexpr double kOnSpanArea = 1e-9;

struct kelvra_mesh2d_seam_pair {
  int vertex_a = 0, vertex_b = 0;
  double length = 0;  // through the face
  std::array<kelvra_mesh2d_candidate, 2> points{};
};

using seam_pairs = vx_vector<kelvra_mesh2d_seam_pair>;

// The vertices that share their tag with exactly one other, but for the seam's ends, where other curves meet it.
seam_pairs kelvra_mesh2d_seam_pairs(const kelvra_mesh2d& mesh) {
  vx_hash2_int_int vertices_of_tag(1, mesh.vertex_count()), curves_of_vertex(1, mesh.vertex_count());
  for (int v = kMesh2dCornerCount + 1; v <= mesh.vertex_count(); ++v) {
    // A third vertex is enough to rule a tag out, and a long row would be slow to fill.
    if (vertices_of_tag.row(mesh.vertices[v].tag).size() <= 2) vertices_of_tag.insert(mesh.vertices[v].tag, v);
  }
  for (const kelvra_mesh2d_edge_entry& edge : mesh.edge_hash) {
    curves_of_vertex.insert(edge.vertex_a, edge.tag);
    curves_of_vertex.insert(edge.vertex_b, edge.tag);
  }

  seam_pairs pairs;
  for (int row = 1; row <= vertices_of_tag.row_count(); ++row) {
    const auto copies = vertices_of_tag.row_at(row);
    if (copies.size() != 2 || curves_of_vertex.row(copies.front()).size() != 1) continue;
    pairs.push_back({copies.front(), *std::next(copies.begin())});
  }
  return pairs;
}

vx_status measure_pair(kelvra_mesh2d& mesh, kelvra_mesh2d_seam_pair& pair) {
  const int a = pair.vertex_a, b = pair.vertex_b;
  VX_TRY(kelvra_mesh2d_eval_vertex(mesh, a));
  VX_TRY(kelvra_mesh2d_eval_vertex(mesh, b));
  // Both are one point in space, and the splitter goes round the face only if their chord is exactly zero.
  const kelvra_mesh2d_edge_end copy{b, mesh.uv(b), mesh.xyz(a), mesh.vertex_metrics[b], mesh.sizes[b]};
  VX_TRY(kelvra_mesh2d_split_edge(mesh, kelvra_mesh2d_vertex_end(mesh, a), copy, {}, mesh.splitter_a));
  pair.length = mesh.splitter_a.length();
  return VX_OK;
}

// Keeps the pairs that need a bridge, and evaluates its two inner points.
vx_status kelvra_mesh2d_seam_points(kelvra_mesh2d& mesh, seam_pairs& pairs) {
  const double usual_split_length = std::exchange(mesh.split_length, kSplitLength);
  const vx_on_exit restore([&] { mesh.split_length = usual_split_length; });
  for (kelvra_mesh2d_seam_pair& pair : pairs) VX_TRY(measure_pair(mesh, pair));
  std::erase_if(pairs, [](const kelvra_mesh2d_seam_pair& pair) { return pair.length > kLongestBridge; });

  for (kelvra_mesh2d_seam_pair& pair : pairs) {
    for (int k = 0; k < 2; ++k) {
      const vec2 uv = lerp(mesh.uv(pair.vertex_a), mesh.uv(pair.vertex_b), (k + 1) * kPierSpacing);
      VX_TRY(kelvra_mesh2d_eval_point(mesh, uv, pair.points[k]));
    }
  }
  return VX_OK;
}

void kelvra_mesh2d_seam_vertices(kelvra_mesh2d_gen& gen, seam_pairs& pairs) {
  // Most points merge with nothing, which the fine grid takes a visit of every cell to tell. The coarsest grid is a
  // tree that tells it at once; the fine one still decides which vertex a point merges with.
  kelvra_mesh2d_vgrid tree(gen.mesh, vx_infinity);
  tree.add_triangulation();
  kelvra_mesh2d_sgrid tree_search(gen.mesh, tree);

  for (kelvra_mesh2d_seam_pair& pair : pairs) {
    const double radius = pair.length * kMergeFraction;
    for (kelvra_mesh2d_candidate& point : pair.points) {
      if (tree_search.search(point, radius) != 0) point.vertex = gen.sgrid.search(point, radius);
      if (point.vertex != 0) {
        point.flags.set(mesh2d_candidate_flag::merged);
      } else {
        point.vertex = kelvra_mesh2d_gen_add_vertex(gen, point);
        tree.add_vertex(point.vertex);
      }
    }
  }
}

vx_status kelvra_mesh2d_seam_insert(kelvra_mesh2d_gen& gen, seam_pairs& pairs) {
  gen.cavity.criterion = mesh2d_criterion::euclidean;
  int failed = 0;
  return kelvra_mesh2d_insert_with_retries(failed, [&](float tolerance) -> vx_status {
    for (kelvra_mesh2d_seam_pair& pair : pairs) {
      for (kelvra_mesh2d_candidate& point : pair.points) {
        if (point.is_pending()) VX_TRY(kelvra_mesh2d_gen_insert(gen, point, tolerance, failed));
      }
    }
    return VX_OK;
  });
}

// The constrained edges of a face, found by their place.
class constraint_grid {
 public:
  explicit constraint_grid(kelvra_mesh2d& mesh) : mesh_(mesh), grid_(mesh.box, mesh.edge_hash.count()) {
    for (int number = 1; number <= mesh.edge_hash.count(); ++number) link(number);
  }

  // Constrains the span from one vertex to another, through the vertices of CAD curves inside the face that lie on
  // it. False if an edge crosses the span, or a hole or another bridge ends on it between its ends.
  bool add_span(int from, int to) {
    if (const int through = curve_vertex_on(from, to)) return add_span(from, through) && add_span(through, to);
    if (obstructs(from, to)) return false;
    add_edge(from, to);
    return true;
  }

 private:
  // Whether an edge crosses the span, or ends on it between its ends.
  bool obstructs(int from, int to) const {
    const box2 span = box_of(from, to);
    for (const int number : grid_.items(span)) {
      const int a = mesh_.edge_hash[number].vertex_a, b = mesh_.edge_hash[number].vertex_b;
      // The boxes keep apart edges on one line, whose areas are rounding noise.
      if (!span.overlaps(box_of(a, b))) continue;
      const bool between_ends = mesh_.uv_area(a, b, from) * mesh_.uv_area(a, b, to) < 0;
      if (between_ends && mesh_.uv_area(from, to, a) * mesh_.uv_area(from, to, b) <= 0) return true;
      if (lies_inside(from, to, a) || lies_inside(from, to, b)) return true;
    }
    return false;
  }

  // Whether a vertex other than the span's ends lies on it, up to rounding: an edge along the span, as where both
  // bridge points took the boundary vertices either side of a seam vertex, leaves no triangle that could hold the span.
  bool lies_inside(int from, int to, int end) const {
    if (end == from || end == to) return false;
    const vec2 along = mesh_.uv(to) - mesh_.uv(from);
    const double length_squared = dot(along, along);
    const double share = dot(mesh_.uv(end) - mesh_.uv(from), along) / length_squared;
    return share > 0 && share < 1 && std::abs(mesh_.uv_area(from, to, end)) <= kOnSpanArea * length_squared;
  }

  // An end of an internal CAD edge that lies exactly on the span, strictly between its ends; 0 if there is none.
  // A seam that the repair moved leaves the host's own seam inside the face, and its vertices share their v with the
  // new seam's: a bridge across runs through them.
  int curve_vertex_on(int from, int to) const {
    const vec2 along = mesh_.uv(to) - mesh_.uv(from);
    for (const int number : grid_.items(box_of(from, to))) {
      const kelvra_mesh2d_edge_entry& edge = mesh_.edge_hash[number];
      if (edge.type != mesh2d_edge_type::internal || edge.index < 1) continue;
      for (const int end : {edge.vertex_a, edge.vertex_b}) {
        if (end == from || end == to || mesh_.uv_area(from, to, end) != 0) continue;
        const double share = dot(mesh_.uv(end) - mesh_.uv(from), along) / dot(along, along);
        if (share > 0 && share < 1) return end;
      }
    }
    return 0;
  }

  void add_edge(int from, int to) {
    link(mesh_.edge_hash.find_or_add(
        {.vertex_a = from, .vertex_b = to, .type = mesh2d_edge_type::internal, .index = -1}));
  }

  box2 box_of(int a, int b) const { return box2::around(mesh_.uv(a), mesh_.uv(b)); }
  void link(int number) {
    const kelvra_mesh2d_edge_entry& edge = mesh_.edge_hash[number];
    grid_.insert_box(box_of(edge.vertex_a, edge.vertex_b), number);
  }

  kelvra_mesh2d& mesh_;
  vx_grid2d grid_;
};

// A bridge ends at its first point that is in no triangle, or before a hole, a crossing edge or another bridge.
vx_status kelvra_mesh2d_seam_constrain(kelvra_mesh2d& mesh, const seam_pairs& pairs) {
  const auto is_inserted = [&](int v) { return mesh.vertices[v].flags.any(mesh2d_vertex_flag::inserted); };
  constraint_grid constraints(mesh);
  for (const kelvra_mesh2d_seam_pair& pair : pairs) {
    int from = pair.vertex_a;
    for (const int to : {pair.points[0].vertex, pair.points[1].vertex, pair.vertex_b}) {
      if (!is_inserted(to)) break;
      if (to == from) continue;
      if (!constraints.add_span(from, to)) break;
      from = to;
    }
  }
  return kelvra_mesh2d_recover_boundary(mesh, false);
}

}  // namespace

vx_status kelvra_mesh2d_bridge_seam(kelvra_mesh2d_gen& gen) {
  seam_pairs pairs = kelvra_mesh2d_seam_pairs(gen.mesh);
  VX_TRY(kelvra_mesh2d_seam_points(gen.mesh, pairs));
  if (pairs.empty()) return VX_OK;
  kelvra_mesh2d_seam_vertices(gen, pairs);
  VX_TRY(kelvra_mesh2d_seam_insert(gen, pairs));
  return kelvra_mesh2d_seam_constrain(gen.mesh, pairs);
}
