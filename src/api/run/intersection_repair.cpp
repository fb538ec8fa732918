// The last resort against triangles that cross: an update with smaller sizes in a box around each of them.
#include "api/run/run.h"
#include "api/session.h"
#include "postprocess/store.h"
#include "process/process.h"
#include "util/grid.h"
#include "vornix/kelvra.h"

namespace {

constexpr double kRefinement = 0.25;      // of the mean side of the triangle
constexpr double kLookupMargin = 0.0001;  // of the diagonal of all the boxes

struct refined_box {
  box3 box;
  double size = 0;
};

// Read by the face meshers' threads.
struct repair_context {
  vx_vector<refined_box> boxes;
  vx_grid3d grid;  // of indices into `boxes`
  double margin = 0;

  // 0 outside the boxes.
  double size_at(vec3 point) const {
    for (const int i : grid.items(box3::around(point).inflated(margin))) {
      if (boxes[i].box.contains(point)) return boxes[i].size;
    }
    return 0;
  }
};

vx_status kelvra_repair_box_size_cb(const double* xyz, double* size, void* context) {
  *size = static_cast<const repair_context*>(context)->size_at(vec3::load(xyz));
  return VX_OK;
}

vx_status kelvra_repair_box_metric_cb(const double* xyz, double* metric, void* context) {
  const double size = static_cast<const repair_context*>(context)->size_at(vec3::load(xyz));
  const double m = size > 0 ? 1 / vx_square(size) : 0;
  std::ranges::copy(std::array{m, 0.0, 0.0, m, 0.0, m}, metric);
  return VX_OK;
}

// Three times the triangle's own box. Where that is flat, it takes the proportions of the model.
refined_box box_around_triangle(const kelvra_mpp& store, int t) {
  const vec3 a = store.corner_xyz(t, 0), b = store.corner_xyz(t, 1), c = store.corner_xyz(t, 2);
  const box3 tight = box3::around(a, b, c);
  vec3 margin = tight.extent();
  for (int axis = 0; axis < 3; ++axis) {
    if (margin[axis] <= 0) margin[axis] = tight.diagonal() * store.box.extent()[axis] / store.box.diagonal();
  }
  return {{tight.min - margin, tight.max + margin},
          (distance(a, b) + distance(b, c) + distance(c, a)) / 3 * kRefinement};
}

vx_status collect_boxes(const kelvra_mpp& store, vx_vector<refined_box>& boxes) {
  if (!(store.box.diagonal() > 0)) return VX_ERROR;
  for (int t = 1; t <= store.element_count(); ++t) {
    const kelvra_mpp_element& element = store.element(t);
    if (element.is_deleted() || !element.is_triangle() || element.flags.none(kelvra_mpp_element_flag::intersecting)) {
      continue;
    }
    boxes.push_back(box_around_triangle(store, t));
    if (!(boxes.back().size > 0)) return VX_ERROR;
  }
  return VX_OK;
}

int grid_cell_count(int element_count) {
  constexpr int kLargeMesh = 1000000, kHugeMesh = 5000000, kMinCells = 11;
  if (element_count < kLargeMesh) return std::max(10 * element_count, kMinCells);
  return element_count < kHugeMesh ? element_count : element_count / 10;
}

repair_context index_boxes(vx_vector<refined_box> boxes, int element_count) {
  box3 all;
  for (const refined_box& each : boxes) all.add(each.box);
  repair_context context{std::move(boxes), vx_grid3d(all, grid_cell_count(element_count)),
                         kLookupMargin * all.diagonal()};
  for (int i = 0; i < vx_count(context.boxes); ++i) context.grid.insert_box(context.boxes[i].box, i);
  return context;
}

vornix_sizemap* new_size_map(const kelvra_session& session, repair_context& context) {
  const auto make = [&](int type, auto function) {
    return vornix_sizemap_new(session.context, type, reinterpret_cast<vornix_sizemap_fn>(function), &context);
  };
  return session.options.anisotropic ? make(VORNIX_SIZEMAP_SPACE_METRIC, kelvra_repair_box_metric_cb)
                                     : make(VORNIX_SIZEMAP_SPACE_SIZE, kelvra_repair_box_size_cb);
}

}  // namespace

vx_status kelvra_run_intersection_repair(kelvra_session& session) {
  if (!session.store || !session.process) return VX_ERROR;
  vx_vector<refined_box> boxes;
  VX_TRY(collect_boxes(*session.store, boxes));
  if (boxes.empty()) return VX_OK;
  repair_context context = index_boxes(std::move(boxes), session.store->element_count());
  const vx_owned<vornix_sizemap> map(vx_allocated(new_size_map(session, context)));

  // The process outlives the boxes, and the host may update it again. The repair belongs to the run, and its
  // prevention has what the first one left of the run's budget.
  const vx_on_exit restore_callbacks([&session, hosts = session.process->params.callbacks] {
    if (session.process) session.process->params.callbacks = hosts;
    session.prevention_seconds_spent = 0;
  });
  session.prevention_seconds_spent = session.store->prevention_seconds;
  // The boxes refine the run's sizes, which the regions meshed again keep: not the host's update of the sizes, which
  // replaces them.
  VX_TRY(kelvra_update_refinement(session, map.get()));
  return vornix_kelvra_update_mesh(&session);
}
