// Pushes the flat layers into the face, all together and little by little, so that those that meet share the room.
#include "mesh2d/delaunay/locate.h"
#include "mesh2d/layers/steps.h"
#include "mesh2d/measures.h"
#include "mesh2d/operators.h"
#include "mesh2d/quads/quads.h"
#include "mesh2d/sizing.h"

namespace {

// Each pass asks for another twentieth of the thickness: 5% in the first, 10% in the second, all
// of it in the last.
constexpr int kInflationPasses = 20;
// Between the cosines of the angles that a ray makes with its two edges.
constexpr double kLeanTolerance = 0.1;
// Of its area: a triangle that a top squeezes below this is flat, and the next pass would fold it unnoticed.
constexpr double kLeastAreaShare = 1e-6;

// The flag is set when a top is first put in place, so a top that still lies flat does not count.
bool is_raised(const kelvra_mesh2d& mesh, const kelvra_layer_ray& ray) {
  return !ray.dropped && mesh.vertices[ray.top()].flags.any(mesh2d_vertex_flag::inserted);
}

vx_status put_vertex(kelvra_mesh2d& mesh, int v, const vec2& uv) {
  kelvra_mesh2d_vertex& vertex = mesh.vertices[v];
  vertex.uv = uv;
  vertex.flags.set(mesh2d_vertex_flag::inserted);
  return kelvra_mesh2d_surface_point(mesh, uv, vertex.xyz);
}

// Raises the top of each ray pass by pass, testing every move against the mesh as the earlier
// moves have left it. `ball_` and `holders_` are scratch space: `raise_top` fills the ball that
// `leaves_room` then reads, so the two cannot be called in another order.
class layer_inflater {
 public:
  layer_inflater(kelvra_mesh2d& mesh, const kelvra_mesh2d_edge_hash& edges)
      : mesh_(mesh), edges_(edges), layers_(*mesh.layers) {}

  vx_status inflate() {
    bool any_moved = true;
    for (int pass = 1; pass <= kInflationPasses && any_moved; ++pass) {
      any_moved = false;
      for (kelvra_layer_ray& ray : layers_.rays) {
        if (ray.frozen || ray.dropped) continue;
        bool moved = false;
        // The factor 1.0 keeps the division from being one of integers, which would give 0 in
        // every pass but the last.
        if (!touches_a_point_edge(ray)) VX_TRY(raise_top(ray, 1.0 * pass / kInflationPasses, moved));
        any_moved = any_moved || moved;
        // A ray that cannot rise at all loses its layers. One that fails later stays at its last
        // position: if pass 8 is refused, that is the one asked for at 7 / 20 = 35% of the
        // thickness.
        if (!moved && pass == 1) VX_TRY(drop(ray));
        if (!moved && pass > 1) ray.frozen = true;
      }
    }
    return VX_OK;
  }

 private:
  bool touches_a_point_edge(const kelvra_layer_ray& ray) const {
    // Entry 0 means that there is no edge on that side, as at a free end.
    const auto is_point = [&](int edge) { return edge != 0 && mesh2d_layer_edge_is_point(mesh_, edges_[edge]); };
    return is_point(ray.edge_before) || is_point(ray.edge_after);
  }

  vx_status raise_top(const kelvra_layer_ray& ray, double share, bool& moved) {
    const auto uv = kelvra_mesh2d_layer_place_top(mesh_, ray, share * ray.spec->thickness, kLeanTolerance);
    // A refusal is no error: `moved` stays false and the caller decides between dropping and
    // freezing.
    if (!uv || !is_free_ground(ray.top(), *uv)) return VX_OK;
    VX_TRY(kelvra_mesh2d_vertex_ball(mesh_, ray.top(), ball_));
    moved = kelvra_mesh2d_ball_orientation_kept(mesh_, ray.top(), *uv, ball_) && leaves_room(ray.top(), *uv) &&
            keeps_strips_convex(ray, *uv);
    if (!moved) return VX_OK;
    // These triangles change shape with their common vertex, so what is remembered of their shapes
    // no longer holds.
    for (const int t : ball_) kelvra_mesh2d_forget_shape(mesh_, t);
    return put_vertex(mesh_, ray.top(), *uv);
  }

  bool is_free_ground(int top, const vec2& uv) {
    holders_.clear();
    // The walk starts from a triangle at the top and is cheap; the robust location takes over,
    // from where the walk stopped, only if it finds no holder. A single locked holder is enough to
    // refuse the place.
    const int reached = kelvra_mesh2d_walk(mesh_, uv, mesh_.vertices[top].triangle, holders_);
    if (holders_.empty()) kelvra_mesh2d_locate_robust(mesh_, uv, reached, holders_);
    return !holders_.empty() &&
           std::ranges::all_of(holders_, [&](int t) { return mesh_.triangles[t].lock == mesh2d_lock::none; });
  }

  bool leaves_room(int top, const vec2& uv) const {
    return std::ranges::all_of(ball_, [&](int t) {
      const kelvra_mesh2d_triangle& triangle = mesh_.triangles[t];
      const int k = triangle.corner_of(top), a = triangle.edge_start(k), b = triangle.edge_end(k);
      const double area = mesh2d_area(uv, mesh_.uv(a), mesh_.uv(b));
      // Triangles of the layers may be flat, since the layers begin that way, but not inverted.
      // Any other has to keep more than its least share of the present area: one of area 2 must
      // stay above 0.000002.
      return triangle.lock == mesh2d_lock::layer ? area >= 0 : area > kLeastAreaShare * mesh_.uv_area(top, a, b);
    });
  }

  bool keeps_strips_convex(const kelvra_layer_ray& ray, const vec2& uv) {
    const int origin = ray.origin, top = ray.top();
    // The tests below read positions from the mesh, so the top is moved there for their duration
    // and put back on every way out.
    const vec2 old_uv = std::exchange(mesh_.vertices[top].uv, uv);
    const vx_on_exit restore([&] { mesh_.vertices[top].uv = old_uv; });
    return std::ranges::all_of(ray.neighbour_rays, [&](int number) {
      // A neighbour that is missing, dropped or still flat forms no strip to test yet.
      if (number == 0 || !is_raised(mesh_, layers_.ray(number))) return true;
      const kelvra_layer_ray& other = layers_.ray(number);
      // The sign tells on which side the neighbour lies, so that the corners go round in the same
      // sense. With origin (1,0) and top (1,1), a neighbour at (0,0) gives a positive area and
      // comes first; one at (2,0) gives a negative area and comes second.
      return mesh_.uv_area(other.origin, origin, top) >= 0
                 ? kelvra_mesh2d_quad_convex_uv(mesh_, {other.origin, origin, top, other.top()})
                 : kelvra_mesh2d_quad_convex_uv(mesh_, {origin, other.origin, other.top(), top});
    });
  }

  vx_status drop(kelvra_layer_ray& ray) {
    // From the top downwards, each vertex onto the one below: with three layers 3 goes to 2, 2 to
    // 1 and 1 to 0. A collapse that is refused is an error here, as the ray would be left half
    // removed.
    for (int level = ray.layer_count; level >= 1; --level) {
      bool collapsed = false;
      VX_TRY(kelvra_mesh2d_collapse_vertex(mesh_, ray.vertex_at(level), ray.vertex_at(level - 1), nullptr, true,
                                           collapsed));
      if (!collapsed) return VX_ERROR;
    }
    ray.dropped = true;
    return VX_OK;
  }

  kelvra_mesh2d& mesh_;
  const kelvra_mesh2d_edge_hash& edges_;
  kelvra_mesh2d_layers& layers_;
  vx_vector<int> ball_, holders_;
};

// The heights keep their ratio, whatever thickness the ray reached.
vx_status spread_layers(kelvra_mesh2d& mesh, const kelvra_layer_ray& ray) {
  double height = ray.spec->first_height, reached = 0;
  // The top already has its place, so the loop stops below it. With a first height of 1, growth 2,
  // three layers and thickness 7, the inner vertices go to 1/7 and 3/7 of the way from the origin
  // to the top.
  for (int level = 1; level < ray.layer_count; ++level) {
    reached += height;
    height *= ray.spec->growth;
    const vec2 uv = lerp(mesh.uv(ray.origin), mesh.uv(ray.top()), reached / ray.spec->thickness);
    VX_TRY(put_vertex(mesh, ray.vertex_at(level), uv));
  }
  return VX_OK;
}

// A subdivided mesh has the edges that were given, not those on which it was made.
kelvra_mesh2d_edge_hash triangulation_edges(const kelvra_mesh2d& mesh, bool after_import) {
  if (mesh.element_generation == mesh2d_element_generation::full_quad && !after_import) return mesh.boundary_edges_copy;
  kelvra_mesh2d_edge_hash edges;
  for (const kelvra_mesh2d_edge_entry& edge : mesh.edge_hash) {
    if (edge.present) edges.find_or_add(edge);
  }
  return edges;
}

}  // namespace

vx_status kelvra_mesh2d_boundary_layers(kelvra_mesh2d& mesh, bool after_import) {
  // Rays refer to their edges by number in this table, so the same one has to serve building,
  // insertion and inflation.
  const kelvra_mesh2d_edge_hash edges = triangulation_edges(mesh, after_import);
  mesh.layers = vx_make<kelvra_mesh2d_layers>();
  VX_TRY(kelvra_mesh2d_layer_build_rays(mesh, edges));
  if (mesh.layers->roots.empty()) {
    mesh.layers.reset();
    return VX_OK;
  }
  VX_TRY(kelvra_mesh2d_layer_insert(mesh, edges));
  VX_TRY(layer_inflater(mesh, edges).inflate());
  // Only after inflation are the tops final, and the inner vertices are placed in relation to
  // them.
  for (const kelvra_layer_ray& ray : mesh.layers->rays) {
    if (!ray.dropped) VX_TRY(spread_layers(mesh, ray));
  }
  return VX_OK;
}
