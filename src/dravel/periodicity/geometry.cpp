// The numeric searches of periodicity: projections onto a face, and the nearest item of a grid.
#include "dravel/model/model.h"
#include "dravel/model/polyline.h"
#include "dravel/periodicity/periodicity.h"

namespace {

constexpr int kProjectionIterations = 50;
constexpr double kDivergence = 1000;
// Samples of a doubly periodic surface along each period, and the projection tolerance as a share of a period.
constexpr int kPeriodSamples = 10;
constexpr double kPeriodTolerance = 1e-4;

// The samples run from 0 to the full period in steps of a ninth of it, both ends included. Samples
// that cannot be evaluated are passed over; if none can, `start` keeps the caller's value and the
// answer is still VX_OK.
vx_status nearest_sample(const dravel_face& face, vec3 target, vec2 period, vec2& start) {
  double best = vx_infinity;
  for (int i = 0; i < kPeriodSamples; ++i) {
    for (int j = 0; j < kPeriodSamples; ++j) {
      const vec2 uv{i * period.x / (kPeriodSamples - 1), j * period.y / (kPeriodSamples - 1)};
      vec3 xyz;
      if (face.surface(uv, xyz) != VX_OK) continue;
      if (const double d2 = distance2(xyz, target); d2 < best) best = d2, start = uv;
    }
  }
  return VX_OK;
}

// The sampling gives Newton a start near the right part of the surface, as from a poor one it
// could settle on a farther place. `result` is written only on success.
vx_status project_on_periodic_surface(const dravel_face& face, vec3 target, vec2 period, vx_projection& result) {
  // The constant serves twice, as a share of the shorter period and as the lowest tolerance
  // allowed: a shorter period of 3 gives 3e-4, one of 0.5 gives 1e-4.
  const double tolerance = std::max(std::min(period.x, period.y) * kPeriodTolerance, kPeriodTolerance);
  vec2 uv;
  VX_TRY(nearest_sample(face, target, period, uv));
  vec3 xyz;
  VX_TRY(dravel_face_project_newton(face.cad_face.get(), target, uv, xyz, vx_square(tolerance)));
  result = {uv, xyz, distance2(target, xyz)};
  return VX_OK;
}

// The nearest place on the polylines of the face's edges, with the uv interpolated there.
void project_on_curves(const dravel_face& face, vec3 target, vx_projection& result) {
  result = {};
  for (const dravel_curve& curve : face.all_curves()) {
    if (!curve.cad_edge || curve.point_count() < 1) continue;
    const dravel_projection nearest = dravel_polyline_project(curve, target);
    // Written as a negation so that a NaN distance is skipped too. On equal distances the earlier
    // curve stays.
    if (!(nearest.distance2 < result.distance2)) continue;
    // A curve of one point has no second point to interpolate with, so its end is taken as it is.
    const dravel_curve_point at = curve.point_count() == 1
                                      ? curve.at_end(0)
                                      : lerp(curve.points[nearest.position.segment],
                                             curve.points[nearest.position.segment + 1], nearest.position.fraction);
    result = {at.uv, at.xyz, nearest.distance2};
  }
}

// ---- Grid search ----

double distance2_to_cell(const vx_grid3d& grid, const vx_grid3d::coordinates& cell, vec3 p) {
  vec3 low, high;
  for (int axis = 0; axis < 3; ++axis) {
    low[axis] = grid.origin()[axis] + cell[axis] * grid.cell_size()[axis];
    high[axis] = low[axis] + grid.cell_size()[axis];
  }
  return distance2(p, box3{low, high}.clamp(p));
}

// `best` refers to the caller's result, so each item found narrows the search for the cells that
// follow. Its distance is a plain one, not squared, and is squared only to compare with a cell.
struct nearest_search {
  const vx_grid3d& grid;
  vec3 point;
  dravel_grid_distance_fn distance;
  const void* data;
  dravel_grid_nearest& best;

  vx_status visit(const vx_grid3d::coordinates& cell) {
    for (const int item : grid.items(cell)) {
      double d = vx_infinity;
      if (distance(point, item, d, data) != VX_OK) return VX_ERROR;
      // The comparison is strict: an item exactly at the limit is not taken, and of two equally
      // near the first visited stays.
      if (d < best.distance) best = {true, item, d};
    }
    return VX_OK;
  }

  bool inside(const vx_grid3d::coordinates& cell) const {
    for (int axis = 0; axis < 3; ++axis) {
      if (cell[axis] < 0 || cell[axis] >= grid.cell_counts()[axis]) return false;
    }
    return true;
  }

  // A cell whose box is too far from the point for its items to win is skipped.
  vx_status visit_if_near(const vx_grid3d::coordinates& cell, bool& searched) {
    if (!inside(cell)) return VX_OK;
    const vec3 size = grid.cell_size();
    const double smallest = std::min({size.x, size.y, size.z});
    if (distance2_to_cell(grid, cell, point) > 0.5 * smallest + vx_square(best.distance)) return VX_OK;
    // Set even for a cell without items: it tells that the ring still reaches cells near enough to
    // matter, not that something was found.
    searched = true;
    return visit(cell);
  }

  // The cells at Chebyshev distance r from `centre`, each once.
  vx_status visit_ring(const vx_grid3d::coordinates& centre, int r, bool& searched) {
    for (int dx = -r; dx <= r; ++dx) {
      for (int dy = -r; dy <= r; ++dy) {
        const bool on_shell = std::abs(dx) == r || std::abs(dy) == r;
        // A column on the rim of the square is walked in full, while an inner one has only its
        // bottom and top cells at distance r, hence the step of 2r. For r = 1 that is 8 columns of
        // 3 cells and 1 of 2, so 26.
        for (int dz = -r; dz <= r; dz += on_shell ? 1 : 2 * r) {
          VX_TRY(visit_if_near({centre[0] + dx, centre[1] + dy, centre[2] + dz}, searched));
        }
      }
    }
    return VX_OK;
  }
};

}  // namespace

// `uv` is the starting place on entry and the answer on return; when the projection fails, `uv`
// and `xyz` keep their values. The tolerance is given squared.
vx_status dravel_face_project_newton(const vornix_cad_face* face, vec3 target, vec2& uv, vec3& xyz, double tolerance2) {
  const vx_projection_search search{.bounds = vx_projection_bounds(face),
                                    .tolerance2 = tolerance2,
                                    .max_iterations = kProjectionIterations,
                                    .abandon_ratio = kDivergence};
  vx_projection result{uv, xyz};
  VX_TRY(vx_project_on_surface(face, target, uv, search, result));
  uv = result.uv;
  xyz = result.xyz;
  return VX_OK;
}

// Only a face periodic in both directions is projected on its surface. For any other the answer
// lies on the polylines of its edges, even when the target is nearest to the inside of the face.
vx_status dravel_face_project_xyz_to_uv(const dravel_face& face, vec3 target, vx_projection& result) {
  const vx_periodicity periodicity = face.periodicity();
  if (periodicity.periodic[0] && periodicity.periodic[1]) {
    return project_on_periodic_surface(face, target, periodicity.period, result);
  }
  // A face without edges is a miss, which its callers take as "no image".
  project_on_curves(face, target, result);
  return VX_OK;
}

// A negative or infinite limit means no limit. When nothing is nearer than the limit, the status
// is still VX_OK and the result holds item -1 with its found flag false. An error from `distance`
// ends the search.
vx_status dravel_grid3d_nearest(const vx_grid3d& grid, vec3 point, double limit, dravel_grid_distance_fn distance,
                                const void* data, dravel_grid_nearest& result) {
  result = {false, -1, limit < 0 || std::isinf(limit) ? vx_infinity : limit};
  nearest_search search{grid, point, distance, data, result};
  const vx_grid3d::coordinates centre = grid.cell_of(point);
  VX_TRY(search.visit(centre));
  const auto& counts = grid.cell_counts();
  // No two cells of the grid are this many steps apart: with counts 5, 3 and 2 the farthest is 4
  // away, so the loop can reach every cell from the centre.
  const int widest = std::max({counts[0], counts[1], counts[2]});
  for (int r = 1; r <= widest; ++r) {
    bool searched = false;
    VX_TRY(search.visit_ring(centre, r, searched));
    // Cells of the next ring are no nearer than those of this one, so once a whole ring is too far
    // or outside the grid, the search can end.
    if (!searched) break;
  }
  return VX_OK;
}
