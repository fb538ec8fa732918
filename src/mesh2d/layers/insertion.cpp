// Opens the triangulation along the rays, and fills the gaps with strips of flat triangles.
#include "mesh2d/layers/steps.h"
#include "mesh2d/sizing.h"

namespace {

using corners = std::array<int, 3>;

// The layers on one side of an edge, between the rays at its ends. One of the rays may be missing.
struct strip {
  int edge = 0;
  bool on_left = true;  // of the edge, seen from its first vertex
  int ray_a = 0, ray_b = 0;
};

// Both sides of every edge, by entry.
vx_vector<std::array<strip, 2>> find_strips(const kelvra_mesh2d_layers& layers, const kelvra_mesh2d_edge_hash& edges) {
  vx_vector<std::array<strip, 2>> strips(edges.count());
  const auto attach = [&](int ray, int edge, bool opens_sector) {
    if (edge == 0) return;
    const bool at_a = edges[edge].vertex_a == layers.ray(ray).origin;
    const bool on_left = at_a == opens_sector;
    strip& side = strips[edge - 1][on_left ? 0 : 1];
    side.edge = edge;
    side.on_left = on_left;
    (at_a ? side.ray_a : side.ray_b) = ray;
  };
  for (int ray = 1; ray <= vx_count(layers.rays); ++ray) {
    attach(ray, layers.ray(ray).edge_before, true);
    attach(ray, layers.ray(ray).edge_after, false);
  }
  return strips;
}

class layer_inserter {
 public:
  layer_inserter(kelvra_mesh2d& mesh, const kelvra_mesh2d_edge_hash& edges)
      : mesh_(mesh), edges_(edges), layers_(*mesh.layers) {}

  vx_status add_vertices() {
    for (int level = 1; level <= layers_.max_layer_count; ++level) {
      for (kelvra_layer_ray& ray : layers_.rays) {
        if (level <= ray.layer_count) VX_TRY(add_vertex(ray));
        if (level == ray.layer_count) hang_sector_on_top(ray);
      }
    }
    return VX_OK;
  }

  void add_triangles() {
    vx_vector<strip> strips;
    for (const auto& sides : find_strips(layers_, edges_)) {
      std::ranges::copy_if(sides, std::back_inserter(strips), &strip::edge);
    }
    for (const strip& side : strips) introduce_rays(side);
    for (int level = 1; level <= layers_.max_layer_count; ++level) {
      for (const strip& side : strips) add_strip_level(side, level);
    }
    for (const kelvra_layer_root& root : layers_.roots) {
      if (root.is_free_end()) add_end_fan(root);
    }
  }

 private:
  vx_status add_vertex(kelvra_layer_ray& ray) {
    int v;
    VX_TRY(kelvra_mesh2d_add_evaluated_vertex(mesh_, mesh_.uv(ray.origin), v));
    mesh_.vertices[v].xyz = mesh_.xyz(ray.origin);
    mesh_.vertices[v].layer_mark = mesh2d_layer_mark::layer;
    ray.layer_vertices.push_back(v);
    return VX_OK;
  }

  // The constrained edges stay behind, for the strips to take.
  void hang_sector_on_top(const kelvra_layer_ray& ray) {
    for (const int t : ray.sector) {
      kelvra_mesh2d_triangle& triangle = mesh_.triangles[t];
      for (int k = 0; k < 3; ++k) {
        if (triangle.vertices[k] != ray.origin) continue;
        triangle.vertices[k] = ray.top();
        triangle.edge_type[mesh2d_next(k)] = triangle.edge_type[mesh2d_prev(k)] = mesh2d_edge_type::none;
      }
    }
  }

  void introduce_rays(const strip& side) {
    if (side.ray_a == 0 || side.ray_b == 0) return;
    const auto introduce = [&](int ray, int other) {
      std::array<int, 2>& known = layers_.ray(ray).neighbour_rays;
      known[known[0] == 0 ? 0 : 1] = other;
    };
    introduce(side.ray_a, side.ray_b);
    introduce(side.ray_b, side.ray_a);
  }

  int add_triangle(corners vertices, bool swap_first_two) {
    if (swap_first_two) std::swap(vertices[0], vertices[1]);
    const int t = kelvra_mesh2d_add_triangle(mesh_, vertices[0], vertices[1], vertices[2]);
    mesh_.triangles[t].region = mesh_.island ? mesh2d_region::island : mesh2d_region::inside;
    mesh_.triangles[t].lock = mesh2d_lock::layer;
    return t;
  }

  // A quadrilateral while both rays rise, a triangle once one has ended.
  void add_strip_level(const strip& side, int level) {
    const kelvra_mesh2d_edge_entry& edge = edges_[side.edge];
    const auto rung = [&](int at) {
      return vx_pair{side.ray_a != 0 ? layers_.ray(side.ray_a).vertex_at(at) : edge.vertex_a,
                     side.ray_b != 0 ? layers_.ray(side.ray_b).vertex_at(at) : edge.vertex_b};
    };
    const vx_pair low = rung(level - 1), high = rung(level);
    if (low == high) return;

    const bool a_rises = high.a != low.a, b_rises = high.b != low.b;
    const int upper = a_rises && b_rises ? add_triangle({high.b, high.a, low.a}, !side.on_left) : 0;
    const int lower = add_triangle({low.a, low.b, b_rises ? high.b : high.a}, !side.on_left);
    constexpr int kBase = 2;
    if (level == 1) mesh_.triangles[lower].edge_type[kBase] = edge.type;
    if (upper != 0 && mesh_.makes_quads()) {
      mesh_.quad_partner[upper][mesh_.triangles[upper].corner_of(high.a)] = lower;
      mesh_.quad_partner[lower][mesh_.triangles[lower].corner_of(low.b)] = upper;
    }
  }

  // The apex is read from the triangle beside the gap, since it may be the top of another ray. Two free ends that face
  // each other thus take their apexes from opposite sides, and share the gap without overlapping.
  void add_end_fan(const kelvra_layer_root& root) {
    const kelvra_layer_ray &left = layers_.ray(root.free_end_rays[0]), &right = layers_.ray(root.free_end_rays[1]);
    const kelvra_mesh2d_triangle& beside = mesh_.triangles[left.sector.front()];
    const int apex = beside.edge_start(beside.corner_of(left.top()));
    mesh_.vertices[apex].layer_mark = mesh2d_layer_mark::straight_ahead;
    for (const kelvra_layer_ray* ray : {&right, &left}) {
      for (int level = 1; level <= ray->layer_count; ++level) {
        add_triangle({ray->vertex_at(level - 1), apex, ray->vertex_at(level)}, ray == &right);
      }
    }
  }

  kelvra_mesh2d& mesh_;
  const kelvra_mesh2d_edge_hash& edges_;
  kelvra_mesh2d_layers& layers_;
};

}  // namespace

vx_status kelvra_mesh2d_layer_insert(kelvra_mesh2d& mesh, const kelvra_mesh2d_edge_hash& edges) {
  if (mesh.makes_quads()) kelvra_mesh2d_allocate_quad_partners(mesh);
  layer_inserter inserter(mesh, edges);
  VX_TRY(inserter.add_vertices());
  inserter.add_triangles();

  mesh.adjacency_valid = false;
  VX_TRY(kelvra_mesh2d_init_adjacency(mesh));
  kelvra_mesh2d_set_vertex_triangles(mesh);
  return VX_OK;
}
