/*
 * Enters triangles and wire edges into a 3D grid and the triangles of a face into a (u, v) grid,
 * so that later queries look at nearby items alone. In the 3D grid a triangle stands under its
 * number and a wire edge under its negated number, so one cell list serves both. A build drops the
 * old grid with its log and standing answers, fills the new one and then computes the normals.
 * After that, changes come through the update functions, which feed grid and log together. The (u,
 * v) grid of a face is made by the first point location that needs it.
 */
#include "postprocess/intersections/element_grid.h"

#include "postprocess/store/measures.h"
#include "postprocess/store/parallel.h"
#include "util/geometry.h"

namespace {

constexpr int kMinCellCount = 11;
// From these element counts on, the grid has one cell per element instead of ten, then one for ten elements.
constexpr int kLargeMesh = 1'000'000;
constexpr int kHugeMesh = 5'000'000;
// Leaves room for the wire edges and for what the corrections add.
constexpr double kSpareEntryFactor = 1.25;
// The answers of the inside test that a face keeps, at most; then they are forgotten.
constexpr int kMostKeptAnswers = 1 << 20;
// Filling the grid of a large mesh takes long enough for the host to be asked within it.
constexpr int kElementsPerPoll = 1 << 14;

int tenth_of(int count) { return vx_to_int(0.1 * count); }

vx_unique<vx_grid3d> make_grid(const box3& box, int cell_count) {
  try {
    return vx_make<vx_grid3d>(box, std::max(cell_count, kMinCellCount));
  } catch (const std::bad_alloc&) {
    // A second failure is not caught here and reaches the caller.
    return vx_make<vx_grid3d>(box, std::max(tenth_of(cell_count), kMinCellCount));
  }
}

box2 uv_box(const kelvra_mpp& store, int t) {
  return box2::around(store.corner_uv(t, 0), store.corner_uv(t, 1), store.corner_uv(t, 2));
}

bool is_live_triangle(const kelvra_mpp_element& element) { return !element.is_deleted() && element.is_triangle(); }

// The entries are the largest array of a run, and growing it would hold two copies at once.
int room_for(const vx_vector<kelvra_mpp_cell_block>& blocks) {
  // Summed as a double, because long triangles cover many cells each and the total may pass the
  // range of an int. Blocks with 1000 cells in all reserve room for 1250 entries.
  double count = 0;
  for (const kelvra_mpp_cell_block& block : blocks) count += static_cast<double>(block.cell_count());
  return vx_to_int(kSpareEntryFactor * count);
}

void kelvra_mpp_intersection_fill_uv_grid(const kelvra_mpp& store, const kelvra_mpp_face_info& face, vx_grid2d& grid) {
  for (int t = 1; t <= store.element_count(); ++t) {
    if (!store.element(t).is_deleted() && store.face_info(t) == &face) grid.insert_box(uv_box(store, t), t);
  }
}

const vx_grid2d& uv_grid_of(const kelvra_mpp& store, kelvra_mpp_face_info& face) {
  // The grid is handed to the face only once it is filled, so an exception on the way leaves the
  // face without a grid and the next call starts again. Changes made before this point need no
  // record, since the fill reads the mesh as it now is.
  if (!face.uv_grid) {
    auto grid = vx_make<vx_grid2d>(face.uv_box, face.element_count, face.uv_tolerance);
    kelvra_mpp_intersection_fill_uv_grid(store, face, *grid);
    face.uv_grid = std::move(grid);
  }
  return *face.uv_grid;
}

kelvra_mpp_cell_block cells_of(const vx_grid3d& grid, const box3& box) {
  return {grid.cell_of(box.min), grid.cell_of(box.max)};
}

// Counts the entries of each cell into the table of the log, then sums them up along each axis in turn.
void sum_log_entries(kelvra_mpp& store) {
  const vx_grid3d& grid = *store.element_grid;
  kelvra_mpp_grid_log& log = store.element_grid_log;
  log.table_counts = grid.cell_counts();
  const int nx = log.table_counts[0], ny = log.table_counts[1], nz = log.table_counts[2];
  const auto at = [&](int x, int y, int z) -> int64_t& {
    // The cast comes first so that the whole product is computed in size_t and not in int.
    return log.entries_up_to[(static_cast<size_t>(x) * (ny + 1) + y) * (nz + 1) + z];
  };
  // The table has one more layer than the grid on each axis, and layer 0 stays zero, so the count
  // of a block follows from differences without a special case at the border. Along one axis,
  // cells with 2, 0 and 3 entries become 0, 2, 2, 5; the last two cells together hold 5 - 2 = 3.
  log.entries_up_to.assign(static_cast<size_t>(nx + 1) * (ny + 1) * (nz + 1), 0);
  for (int x = 0; x < nx; ++x) {
    for (int y = 0; y < ny; ++y) {
      for (int z = 0; z < nz; ++z) {
        for (int entry = grid.head({x, y, z}); entry != 0; entry = grid.next(entry)) ++at(x + 1, y + 1, z + 1);
      }
    }
  }
  // After this pass a value covers the cells of its column up to z, after the next one those up to
  // (y, z), and after the last the whole block from the origin. Each pass builds on the finished
  // result of the one before.
  for (int x = 1; x <= nx; ++x) {
    for (int y = 1; y <= ny; ++y) {
      for (int z = 1; z <= nz; ++z) at(x, y, z) += at(x, y, z - 1);
    }
  }
  for (int x = 1; x <= nx; ++x) {
    for (int y = 1; y <= ny; ++y) {
      for (int z = 1; z <= nz; ++z) at(x, y, z) += at(x, y - 1, z);
    }
  }
  for (int x = 1; x <= nx; ++x) {
    for (int y = 1; y <= ny; ++y) {
      for (int z = 1; z <= nz; ++z) at(x, y, z) += at(x - 1, y, z);
    }
  }
}

void insert_box(kelvra_mpp& store, const box3& box, int item) {
  store.element_grid->insert_box(box, item);
  store.element_grid_log.add(item, cells_of(*store.element_grid, box));
}

}  // namespace

box3 kelvra_mpp_intersection_element_box(const kelvra_mpp& store, const kelvra_mpp_element& element) {
  box3 box;
  for (const int v : element.corners()) box.add(store.xyz(v));
  return box;
}

box3 kelvra_mpp_intersection_edge_box(const kelvra_mpp& store, int e) {
  const auto [a, b] = store.edge(e).ends;
  return box3::around(store.xyz(a), store.xyz(b));
}

// Needs an element grid, which is dereferenced without a check.
kelvra_mpp_cell_block kelvra_mpp_intersection_element_cells(const kelvra_mpp& store, int t) {
  return cells_of(*store.element_grid, kelvra_mpp_intersection_element_box(store, store.element(t)));
}

bool kelvra_mpp_is_wire_edge(const kelvra_mpp& store, int e) {
  return store.edge(e).locations.size() == 1 && store.edge_location(e).is_on_wire();
}

void kelvra_mpp_intersection_build_grid(kelvra_mpp& store, int cell_count, bool logged) {
  // The old grid is freed before the new one is allocated, so the two do not take up memory
  // together. `complete` is set before the fill, which adds to the log, and the sums come after
  // it, when the cells have their entries.
  store.element_grid.reset();
  store.element_grid_log.forget();
  store.standing_answers.forget();
  store.element_grid_log.complete = logged;
  store.element_grid = make_grid(store.box, cell_count);
  kelvra_mpp_intersection_fill_grid(store);
  if (logged) sum_log_entries(store);
  kelvra_mpp_intersection_update_normals(store);
}

void kelvra_mpp_intersection_build_grid(kelvra_mpp& store) {
  const int count = store.element_count();
  // The counts stay within an int: 999,999 elements ask for 9,999,990 cells, 1,000,000 for as many
  // cells, and 5,000,000 for about 500,000.
  kelvra_mpp_intersection_build_grid(store,
                                     count < kLargeMesh ? 10 * count : (count < kHugeMesh ? count : tenth_of(count)));
}

void kelvra_mpp_intersection_compact_grid(kelvra_mpp& store) {
  store.element_grid_log.forget();
  store.standing_answers.forget();
  // A full copy, since the grid itself is emptied and refilled while the old entries are read.
  const vx_grid3d old = *store.element_grid;
  store.element_grid->clear();
  // By item, the number of the last cell that met it, counted from 1.
  vx_vector<size_t> met_in(store.element_count() + 1);
  vx_vector<int> kept;
  old.for_each_cell([&](const vx_grid3d::coordinates& cell) {
    // Counted from 1 because `met_in` starts out as zeros, which must mean "not met yet" for cell
    // 0 too.
    const size_t number = old.cell_index(cell) + 1;
    for (const int item : old.items(cell)) {
      // The sign is tested first, as a negative item must not index `met_in`. A cell that lists
      // 12, 5, 12, -3, -3 keeps 12, 5, -3, -3.
      if (item < 0 || std::exchange(met_in[item], number) != number) kept.push_back(item);
    }
    // Linked from the back, because a new entry goes to the head of its cell's list; the list then
    // reads in its former order. The loop also leaves `kept` empty for the next cell.
    for (; !kept.empty(); kept.pop_back()) store.element_grid->link_item(cell, kept.back());
  });
}

void kelvra_mpp_intersection_fill_grid(kelvra_mpp& store) {
  // Each task writes only the slot of its own element, so the blocks can be computed in parallel,
  // while the linking below, which changes shared lists, runs on one thread. A slot left at its
  // default has no cells and stands for an element that is deleted or no triangle.
  vx_vector<kelvra_mpp_cell_block> blocks(store.element_count() + 1);
  const vx_status status = kelvra_mpp_for_each_in_parallel_polled(store, store.element_count(), [&](int t) {
    if (is_live_triangle(store.element(t))) blocks[t] = kelvra_mpp_intersection_element_cells(store, t);
  });
  if (status != VX_OK) return;
  vx_grid3d& grid = *store.element_grid;
  grid.reserve_items(room_for(blocks));
  for (int t = 1; t <= store.element_count(); ++t) {
    if (t % kElementsPerPoll == 0 && kelvra_mpp_is_interrupted(store)) return;
    if (blocks[t].cell_count() == 0) continue;
    blocks[t].all_of([&](const vx_grid3d::coordinates& cell) {
      grid.link_item(cell, t);
      return true;
    });
    store.element_grid_log.add(t, blocks[t]);
  }
  // Wire edges are not part of the room computed from the blocks; they draw on the spare share of
  // it.
  for (int e = 1; e <= store.edge_count(); ++e) {
    if (!store.edge(e).is_deleted() && kelvra_mpp_is_wire_edge(store, e)) {
      kelvra_mpp_intersection_update_wire_edge(store, e);
    }
  }
}

void kelvra_mpp_intersection_update_normals(kelvra_mpp& store) {
  (void)kelvra_mpp_for_each_in_parallel_polled(store, store.element_count(), [&](int t) {
    if (is_live_triangle(store.element(t))) kelvra_mpp_update_element_normal(store, t);
  });
}

void kelvra_mpp_intersection_update_element(kelvra_mpp& store, int t) {
  const kelvra_mpp_element& element = store.element(t);
  kelvra_mpp_update_element_normal(store, t);
  if (store.element_grid) insert_box(store, kelvra_mpp_intersection_element_box(store, element), t);
  const kelvra_mpp_face_info* const face = store.face_info(t);
  // A face without a (u, v) grid needs nothing here: the grid will be filled from the current mesh
  // when it is first asked for.
  if (face && face->uv_grid) face->uv_grid->renew_box(uv_box(store, t), t);
}

void kelvra_mpp_intersection_update_vertex_ball(kelvra_mpp& store, int v, bool mark) {
  for (const int t : store.ball(v)) {
    if (store.element(t).is_frozen()) continue;
    kelvra_mpp_intersection_update_element(store, t);
    if (mark) store.element(t).flags.set(kelvra_mpp_element_flag::ball_mark);
  }
}

void kelvra_mpp_intersection_update_wire_edge(kelvra_mpp& store, int e) {
  if (store.element_grid) insert_box(store, kelvra_mpp_intersection_edge_box(store, e), -e);
}

std::optional<bool> kelvra_mpp_intersection_uv_is_outside(const kelvra_mpp& store, int t, vec2 uv) {
  // Element t must have a face; the pointer is not checked.
  kelvra_mpp_face_info& face = *store.face_info(t);
  const kelvra_mpp_uv_key key(uv);
  if (const bool* known = face.outside_answers.find(key)) return *known;
  int32_t outside = 0;
  // A failed query is not kept, so the same point is put to the CAD again next time.
  if (vornix_cad_face_check_uv(face.face, uv.data(), 0, &outside) != VX_OK) return std::nullopt;
  if (face.outside_answers.size() == kMostKeptAnswers) face.outside_answers.clear();
  face.outside_answers.set(key, outside != 0);
  return outside != 0;
}

bool kelvra_mpp_intersection_point_in_uv_triangle(const kelvra_mpp& store, vec2 uv, int t) {
  const vec2 a = store.corner_uv(t, 0), b = store.corner_uv(t, 1), c = store.corner_uv(t, 2);
  // The box matters for a triangle without area: a point further along its line gives three zero
  // areas, which the sign test alone would accept.
  if (!box2::around(a, b, c).contains(uv)) return false;
  const auto [least, most] =
      std::minmax({vx_triangle_area_2d(uv, b, c), vx_triangle_area_2d(a, uv, c), vx_triangle_area_2d(a, b, uv)});
  // With corners (0, 0), (1, 0), (0, 1), the point (1, 1) passes the box, but its area against the
  // slanted side has the opposite sign to the other two, so it is outside.
  return least >= 0 || most <= 0;
}

int kelvra_mpp_intersection_locate_uv(kelvra_mpp& store, int t, vec2 uv) {
  kelvra_mpp_face_info* const face = store.face_info(t);
  if (!face) return 0;
  const vx_grid2d& grid = uv_grid_of(store, *face);
  for (const int item : grid.items(grid.cell_of(uv))) {
    // Entries may be out of date, so each is tested against the present corners. On a side shared
    // by two triangles, the first one in the cell's list is returned.
    if (!store.element(item).is_deleted() && kelvra_mpp_intersection_point_in_uv_triangle(store, uv, item)) return item;
  }
  return 0;
}
