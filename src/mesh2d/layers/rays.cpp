// Where layers grow from: the ends of the edges that ask for them, and a ray in each sector around those.
#include "mesh2d/layers/steps.h"

namespace {

// An edge at a root, which separates the triangle at `position` in the ball from the one before.
struct spoke {
  int position;
  int edge;  // its entry, or 0 for the edge straight ahead of a free end
  int vertex;
};

class ray_builder {
 public:
  ray_builder(kelvra_mesh2d& mesh, const kelvra_mesh2d_edge_hash& edges)
      : mesh_(mesh), edges_(edges), layers_(*mesh.layers) {
    for (const kelvra_boundary_layer& spec : mesh.layer_specs) specs_.set(spec.edge_id, &spec);
  }

  void find_roots() {
    for (const kelvra_mesh2d_edge_entry& edge : edges_) {
      if (!specs_.contains(edge.tag) || mesh2d_layer_edge_is_point(mesh_, edge)) continue;
      for (const int v : {edge.vertex_a, edge.vertex_b}) {
        mesh2d_layer_mark& mark = mesh_.vertices[v].layer_mark;
        if (mark != mesh2d_layer_mark::root) layers_.roots.push_back({v});
        mark = mesh2d_layer_mark::root;
      }
    }
  }

  vx_status add_rays(kelvra_layer_root& root) {
    VX_TRY(kelvra_mesh2d_vertex_ball(mesh_, root.vertex, ball_));
    find_spokes(root.vertex);
    if (spokes_.empty()) return VX_ERROR;
    if (spokes_.size() == 1) {
      split_end(root);
      return VX_OK;
    }
    for (size_t j = 0; j < spokes_.size(); ++j) {
      const spoke &before = spokes_[j], &after = spokes_[(j + 1) % spokes_.size()];
      if (mesh_.in_domain(ball_[before.position])) add_ray(root.vertex, before, after);
    }
    return VX_OK;
  }

 private:
  // The far end of the edge that the ball's triangle shares with the one before it.
  int opening_vertex(int origin, int position) const {
    const kelvra_mesh2d_triangle& triangle = mesh_.triangles[ball_[position]];
    return triangle.edge_start(triangle.corner_of(origin));
  }

  void find_spokes(int origin) {
    spokes_.clear();
    for (int position = 0; position < vx_count(ball_); ++position) {
      const int vertex = opening_vertex(origin, position);
      if (const int edge = edges_.find(origin, vertex)) spokes_.push_back({position, edge, vertex});
    }
  }

  const kelvra_boundary_layer* spec_of(int edge) const { return edge != 0 ? specs_.get(edges_[edge].tag) : nullptr; }

  const kelvra_boundary_layer* spec_with_more_layers(int edge_before, int edge_after) const {
    const kelvra_boundary_layer *before = spec_of(edge_before), *after = spec_of(edge_after);
    return after && (!before || after->layer_count > before->layer_count) ? after : before;
  }

  int add_ray(int origin, const spoke& before, const spoke& after) {
    kelvra_layer_ray& ray = layers_.rays.emplace_back();
    ray.origin = origin;
    for (int p = before.position; p != after.position; p = (p + 1) % vx_count(ball_)) ray.sector.push_back(ball_[p]);
    ray.edge_before = before.edge;
    ray.edge_after = after.edge;
    ray.vertex_before = before.edge != 0 ? before.vertex : 0;
    ray.vertex_after = after.edge != 0 ? after.vertex : 0;
    ray.spec = spec_with_more_layers(before.edge, after.edge);
    ray.dropped = !ray.spec;
    ray.layer_count = ray.spec ? ray.spec->layer_count : 0;
    layers_.max_layer_count = std::max(layers_.max_layer_count, ray.layer_count);
    return vx_count(layers_.rays);
  }

  // The edge of the ball that best continues the one by which the free end is reached.
  spoke straight_ahead(int origin, const spoke& behind) const {
    const vec3 ahead = 2 * mesh_.xyz(origin) - mesh_.xyz(behind.vertex);
    spoke best{};
    double least_angle = vx_infinity;
    for (int position = 0; position < vx_count(ball_); ++position) {
      if (position == behind.position) continue;
      const int vertex = opening_vertex(origin, position);
      const double angle = kelvra_mesh2d_layer_angle(ahead, mesh_.xyz(origin), mesh_.xyz(vertex));
      if (angle > least_angle) continue;
      least_angle = angle;
      best = {position, 0, vertex};
    }
    return best;
  }

  void split_end(kelvra_layer_root& root) {
    if (!mesh_.in_domain(ball_.front())) return;
    const spoke behind = spokes_.front(), ahead = straight_ahead(root.vertex, behind);
    const int right = add_ray(root.vertex, behind, ahead), left = add_ray(root.vertex, ahead, behind);
    root.free_end_rays = {left, right};
    // The two sectors are about to part along that edge, which may be the diagonal of a quadrilateral.
    kelvra_mesh2d_unpair(mesh_, ball_[ahead.position]);
  }

  kelvra_mesh2d& mesh_;
  const kelvra_mesh2d_edge_hash& edges_;
  kelvra_mesh2d_layers& layers_;
  vx_hash_map<int, const kelvra_boundary_layer*> specs_;  // by CAD edge id
  vx_vector<int> ball_;
  vx_vector<spoke> spokes_;
};

}  // namespace

vx_status kelvra_mesh2d_layer_build_rays(kelvra_mesh2d& mesh, const kelvra_mesh2d_edge_hash& edges) {
  ray_builder builder(mesh, edges);
  builder.find_roots();
  for (kelvra_layer_root& root : mesh.layers->roots) VX_TRY(builder.add_rays(root));
  return VX_OK;
}
