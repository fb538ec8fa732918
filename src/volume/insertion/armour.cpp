// Armour: Steiner vertices between the surface and the enclosing cube, inserted before the surface vertices.
#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <unordered_set>
#include <vector>

#include "volume/bridge/debug_export.h"
#include "volume/insertion/inm.h"
#include "volume/insertion/steps.h"
#include "volume/kernel/exceptions.h"
#include "volume/kernel/generators.h"
#include "volume/kernel/messenger.h"
#include "volume/store/adjacency.h"
#include "volume/store/compression.h"
#include "volume/store/flags.h"
#include "volume/store/geometry.h"

namespace ovrin::vertex {
namespace {

using namespace ovrin::store;
using kernel::Inm;
using kernel::InmPass;
using kernel::Messenger::Info;
using kernel::ThrowOnLegacyError;

constexpr int kEngineCapacity = 333;
constexpr int kArmourOptions = 197337;
// Tolerances of successive passes, largest first. Vertices that one pass leaves out are tried
// again with the next, smaller value.
constexpr double kPassTolerances[3] = {0.01, 0.0001, 1e-8};
constexpr double kLevel3Tolerance = 1e-8;
constexpr int kCompressionInterval = 10001;
constexpr double kPi = 3.14159;
constexpr double kGapFactor = 0.707;
constexpr int kFirstMinimumGrid = 10, kFirstMaximumGrid = 200, kCentreGrid = 100;
constexpr int kSecondMaximumGrid = 200;
constexpr double kSecondBoxMargin = 0.01;
constexpr double kThirdBoxMargin = 0.55;

// The sweep, removal and expansion limits are set to INT_MAX, so passes differ in their tolerance
// alone.
InmPass armour_pass(double tolerance) {
  InmPass pass;
  pass.tolerance = tolerance;
  pass.sweep_limit = pass.max_removals = pass.max_expansions = INT_MAX;
  pass.options = kArmourOptions;
  return pass;
}

// Returns the new id, or 0 when no vertex could be made, which the builders report as -5. Ids
// count from 1, so vertex 3 has its coordinates at 6 to 8.
int make_vertex(SingleKernel& kernel, int kind, const double* p) {
  const int v = ovrin_legacy_new_vertex(kernel, kind);
  if (v == 0) return 0;
  std::copy(p, p + 3, kernel.mesh.vertex_xyz + 3L * (v - 1));
  kernel.mesh.vertex_size[v - 1] = 0;
  return v;
}

// Point i of n evenly spaced ones, for i from 0 to n - 1; n must be at least 2 because of the
// division. The first and last points are exactly lo and hi. With n = 5, lo = 0 and hi = 8, point
// 1 has t = 0.25 and lies at 2.
double lattice(int i, int n, double lo, double hi) {
  const double t = static_cast<double>(i) / (n - 1);
  return (1 - t) * lo + t * hi;
}

// Insertion passes over the new vertices without tetrahedra. The grid levels count down to a compression every so
// often; the lattice of level 3 never compresses.
class armour_inserter {
 public:
  armour_inserter(SingleKernel& kernel, bool compresses = true)
      : kernel_(kernel), engine_(kernel, kEngineCapacity), compresses_(compresses) {}

  // Returns 0 or an error code. A vertex that was not inserted is no error: the result is 0 and
  // inserted is false. On an error from the engine, inserted is left unchanged.
  int insert(int v, int start, double size2, const InmPass& pass, bool& inserted) {
    engine_.point = v;
    engine_.start_tet = start;
    engine_.size2 = size2;
    int done = 0;
    if (const int code = engine_.Insert(pass, &done); code != 0) return code;
    inserted = done == 1;
    // Counts calls that ended without an error, whether or not the vertex went in. Callers read
    // the start tetrahedron from vertex_seed_tetra for each call and keep no tetrahedron id across
    // a possible compression.
    if (compresses_ && --countdown_ == 0) {
      countdown_ = kCompressionInterval;
      if (const int code = ovrin_legacy_compress_tetras_if_needed(kernel_); code != 0) return code;
    }
    return 0;
  }

 private:
  SingleKernel& kernel_;
  Inm engine_;
  bool compresses_;
  int countdown_ = kCompressionInterval;
};

// A nonzero seed tetrahedron means that the vertex is in the mesh; later passes use this to skip
// it.
bool has_seed(const ovrin_legacy_mesh& m, int v) { return m.vertex_seed_tetra[v - 1] != 0; }

struct box {
  double lo[3], hi[3];
};

box input_box(const ovrin_legacy_mesh& m) {
  box b;
  std::copy(m.bounding_box_min, m.bounding_box_min + 3, b.lo);
  std::copy(m.bounding_box_max, m.bounding_box_max + 3, b.hi);
  return b;
}

}  // namespace

// Lays a lattice on the six faces of a box between the input and the enclosing cube, then inserts
// its vertices in up to three passes. Returns 0 or an error code; vertices still left out after
// the last pass are only reported.
int ArmorLvl1::Build(SingleKernel& kernel) {
  ovrin_legacy_mesh& m = kernel.mesh;
  armour_inserter inserter(kernel);
  const double largest = std::max({m.normalised_cube_size[0], m.normalised_cube_size[1], m.normalised_cube_size[2]});
  const int v_count = m.vertex_count;
  const int ka = static_cast<int>(largest * std::ldexp(1.0, -14));
  const int kb = static_cast<int>(std::sqrt(v_count / kPi) / 64);
  const int kc = static_cast<int>(std::sqrt(v_count / 60.0));
  // The grid grows with cube size and vertex count, within 10 to 200. For 60000 vertices and a
  // largest cube side of 2^20, ka = 64, kb = 2 and kc = 31, so n = min(31, 64) = 31.
  const int n = std::clamp(std::min(kc, std::max(ka, kb)), kFirstMinimumGrid, kFirstMaximumGrid);
  const box in = input_box(m);
  double gap = m.normalised_cube_size[0];
  // Finds the smallest clearance between the input box and the cube over all six sides. The same
  // gap is used on every side, and the factor below 1 keeps the armour box inside the cube.
  for (int k = 0; k < 3; ++k)
    gap = std::min({gap, m.normalised_cube_origin[k] + m.normalised_cube_size[k] - in.hi[k],
                    in.lo[k] - m.normalised_cube_origin[k]});
  gap *= kGapFactor;
  box armour;
  for (int k = 0; k < 3; ++k) armour.lo[k] = in.lo[k] - gap, armour.hi[k] = in.hi[k] + gap;
  const double d = std::max({armour.hi[0] - armour.lo[0], armour.hi[1] - armour.lo[1], armour.hi[2] - armour.lo[2]});
  int count[3] = {2, 2, 2};
  if (d > 0) {
    // One step length serves all axes, so cells are about equally wide. With n = 10 and extents
    // 90, 45 and 5, the step is 10 and the counts are 9, 4 and 2; the minimum of 2 keeps both
    // opposite faces.
    const double step = d / (n - 1);
    for (int k = 0; k < 3; ++k)
      count[k] = std::max(static_cast<int>(std::floor((armour.hi[k] - armour.lo[k]) / step)), 2);
  }
  // No count exceeds n - 1, so the six faces need fewer than 6 * n * n vertices. The reserve is
  // four times that, with one more for the centre.
  if (const int code = ovrin_legacy_reserve_vertices(kernel, 24 * n * n + 1); code != 0) return code;
  if (const int code = ovrin_legacy_reserve_tetras(kernel, 5 * (24 * n * n + 1)); code != 0) return code;
  const int first = m.vertex_count + 1;
  const auto at = [&](int k, int i) { return lattice(i, count[k], armour.lo[k], armour.hi[k]); };
  const auto add = [&](double x, double y, double z) {
    const double p[3] = {x, y, z};
    return make_vertex(kernel, kArmour, p) != 0;
  };
  // The x faces take their full rim, the y faces leave out the first and last x, and the z faces
  // leave out the rim in both directions, so no lattice point is made twice. Counts 9, 4 and 2
  // give 16 + 28 + 28 = 72 vertices.
  for (int j = 0; j < count[1]; ++j)
    for (int k = 0; k < count[2]; ++k)
      if (!add(armour.lo[0], at(1, j), at(2, k)) || !add(armour.hi[0], at(1, j), at(2, k))) return -5;
  if (count[0] >= 3) {
    for (int i = 1; i <= count[0] - 2; ++i)
      for (int k = 0; k < count[2]; ++k)
        if (!add(at(0, i), armour.lo[1], at(2, k)) || !add(at(0, i), armour.hi[1], at(2, k))) return -5;
    for (int i = 1; i <= count[0] - 2; ++i)
      for (int j = 1; j <= count[1] - 2; ++j)
        if (!add(at(0, i), at(1, j), armour.lo[2]) || !add(at(0, i), at(1, j), armour.hi[2])) return -5;
  }
  if (n > kCentreGrid) {
    double centre[3];
    for (int k = 0; k < 3; ++k) centre[k] = m.normalised_cube_origin[k] + m.normalised_cube_size[k] / 2;
    if (make_vertex(kernel, kArmourOrCentre, centre) == 0) return -5;
  }
  if (const int code = ovrin_legacy_acquire_vertex_marks(kernel); code != 0) return code;
  if (const int code = ovrin_legacy_acquire_tetra_marks(kernel); code != 0) return code;
  const int total = m.vertex_count - first + 1;
  Info(kernel, 1, "Primary armor vertices : ", total);
  int remaining = total;
  for (int pass = 0; pass < 3 && remaining > 0; ++pass) {
    const InmPass record = armour_pass(kPassTolerances[pass]);
    // Goes from the last vertex to the first, so the centre vertex, if there is one, is tried
    // before the faces.
    for (int v = m.vertex_count; v >= first; --v) {
      if (has_seed(m, v)) continue;
      bool inserted = false;
      const double size = m.vertex_size[v - 1];
      if (const int code = inserter.insert(v, 0, size * size, record, inserted); code != 0) return code;
      remaining -= inserted;
    }
    Info(kernel, 1, "Armor vertices insertion ", pass, " : ", remaining, " / ", total, " (", count[0], ", ", count[1],
         ", ", count[2], ") remaining");
  }
  return 0;
}

// Fills the slightly widened input box with one vertex at the centre of each grid cell and inserts
// them in up to three passes.
int ArmorLvl2::Build(SingleKernel& kernel) {
  ovrin_legacy_mesh& m = kernel.mesh;
  armour_inserter inserter(kernel);
  const double largest =
      std::max({m.normalised_cube_size[0], m.normalised_cube_size[1], m.normalised_cube_size[2], 0.0});
  const int v_count = m.vertex_count;
  const int m1 = static_cast<int>(largest * std::ldexp(1.0, -15));
  const int m2 = static_cast<int>(std::cbrt(v_count / 10.0));
  const int m3 = static_cast<int>(std::sqrt(v_count / kPi) / 32);
  // For 12000 vertices and a largest cube side of 2^20, m1 = 32, m2 = 10 and m3 = 1, so base =
  // max(min(32, 10), 1) = 10.
  const int base = std::min(std::max(std::min(m1, m2), m3), kSecondMaximumGrid);
  Info(kernel, 1, "Secondary armor base : ", base, " (", m3, " ", m1, " ", m2, ")");
  // A small input gets no second armour: below 10 vertices m2 and m3 are both 0. The return also
  // protects the division by base below.
  if (base == 0) return 0;
  const box in = input_box(m);
  box secondary;
  for (int k = 0; k < 3; ++k) {
    const double margin = kSecondBoxMargin * (in.hi[k] - in.lo[k]);
    secondary.lo[k] = in.lo[k] - margin, secondary.hi[k] = in.hi[k] + margin;
  }
  Info(kernel, 1, "Second armor bbox");
  for (int k = 0; k < 3; ++k) Info(kernel, 1, " (", secondary.lo[k], ", ", secondary.hi[k], ")");
  double span = 0;
  for (int k = 0; k < 3; ++k) span = std::max(span, secondary.hi[k] - secondary.lo[k]);
  const double cell = (span > 0 ? span : 1.0) / base;
  int cells[3];
  double step[3];
  for (int k = 0; k < 3; ++k) {
    const double extent = secondary.hi[k] - secondary.lo[k];
    // Rounding up may pass base by a rounding error, hence the upper limit; a flat axis still gets
    // one cell. With base 10 and extents 100, 45 and 0, the cell is 10, the counts are 10, 5 and
    // 1, and the steps are 10, 9 and 0.
    cells[k] = std::min(std::max(static_cast<int>(std::ceil(extent / cell)), 1), base);
    step[k] = extent / cells[k];
  }
  std::vector<double> candidates;
  candidates.reserve(3L * cells[0] * cells[1] * cells[2]);
  for (int i = 0; i < cells[0]; ++i)
    for (int j = 0; j < cells[1]; ++j)
      for (int k = 0; k < cells[2]; ++k) {
        const int index[3] = {i, j, k};
        for (int a = 0; a < 3; ++a) candidates.push_back(secondary.lo[a] + (index[a] + 0.5) * step[a]);
      }
  const int created_count = static_cast<int>(candidates.size() / 3);
  Info(kernel, 1, "Secondary armor vertices : ", created_count);
  ovrin_legacy_install_measure_callbacks(kernel);
  if (const int code = ovrin_legacy_reserve_vertices(kernel, created_count); code != 0) return code;
  if (const int code = ovrin_legacy_reserve_tetras(kernel, 5 * created_count); code != 0) return code;
  const int first = m.vertex_count + 1;
  for (int c = 0; c < created_count; ++c) {
    const double* p = &candidates[3L * c];
    bool outside = false;
    // A cell centre can fall in the 1% margin only on a fine grid. With 100 cells the first centre
    // is 0.0051 extents from the widened edge, so it lies outside the input box; with 50 cells it
    // is 0.0102 away and lies inside.
    for (int k = 0; k < 3; ++k) outside |= p[k] < in.lo[k] || p[k] > in.hi[k];
    if (make_vertex(kernel, outside ? kArmour : kArmourOrCentre, p) == 0) return -5;
  }
  int remaining = created_count;
  const kernel::Setting<int>& verbose = kernel.context.user_params.Verbose;
  for (int pass = 0; pass < 3 && remaining > 0; ++pass) {
    const InmPass record = armour_pass(kPassTolerances[pass]);
    for (int v = first; v <= m.vertex_count; ++v) {
      if (has_seed(m, v)) continue;
      // The search starts at the seed of the vertex made just before, which is usually the next
      // grid point. It is 0 for the first vertex and when that previous vertex is not in the mesh.
      const int start = v > first ? m.vertex_seed_tetra[v - 2] : 0;
      bool inserted = false;
      if (const int code = inserter.insert(v, start, 0.0, record, inserted); code != 0) return code;
      remaining -= inserted;
    }
    if (verbose && *verbose != 0 && *verbose != 1)
      kernel::Messenger::Emit(kernel, 0, 0,
                              kernel::Messenger::Compose("Secondary armor vertices insertion ", pass, " : ", remaining,
                                                         " / ", created_count, " remaining"));
  }
  return 0;
}

// Lays a coarse lattice over the box of the triangles and inserts each vertex as soon as it is
// made, in a single pass. Vertices that do not go in are not tried again.
int ArmorLvl3::Build(SingleKernel& kernel) {
  ovrin_legacy_mesh& m = kernel.mesh;
  armour_inserter inserter(kernel, false);
  // Triangles named in these records do not count towards the box.
  std::unordered_set<int> specified;
  kernel::ForEachEntityRecord(kernel, 4, [&](const kernel::EntityRecord& record) {
    for (int t : record.integers) specified.insert(t);
  });
  const double inf = std::numeric_limits<double>::infinity();
  // Starts inverted, so the first corner sets both bounds; if no triangle counts, the extents stay
  // negative and the test below returns.
  box b{{inf, inf, inf}, {-inf, -inf, -inf}};
  for (int t = 1; t <= m.triangle_count; ++t) {
    if (specified.count(t)) continue;
    for (int k = 0; k < 3; ++k) {
      const double* p = m.vertex_xyz + 3L * (m.triangle_vertices[3L * (t - 1) + k] - 1);
      for (int a = 0; a < 3; ++a) b.lo[a] = std::min(b.lo[a], p[a]), b.hi[a] = std::max(b.hi[a], p[a]);
    }
  }
  Info(kernel, 1, "Third armor bbox :\n  (", b.lo[0], ", ", b.hi[0], ")\n  (", b.lo[1], ", ", b.hi[1], ")\n  (",
       b.lo[2], ", ", b.hi[2], ")");
  double extent[3];
  for (int k = 0; k < 3; ++k) extent[k] = b.hi[k] - b.lo[k];
  const double largest = std::max({extent[0], extent[1], extent[2]});
  // An empty box (no triangle outside the specifications) or a point-like one has no lattice to lay.
  if (!(largest > 0) || !std::isfinite(largest)) return 0;
  const int c = m.triangle_count < 10000 ? 10 : m.triangle_count < 100000 ? 20 : 40;
  int n[3];
  for (int k = 0; k < 3; ++k) {
    // The longest axis gets c cells and the others their share. With c = 10 and extents 8, 4 and
    // 0.5, the counts are 10, 5 and 0, the last raised to 1, which makes 11 * 6 * 2 = 132 lattice
    // points.
    n[k] = static_cast<int>(c * extent[k] / largest);
    // Widens both ends by 0.55 extents, so an axis from 0 to 8 becomes -4.4 to 12.4.
    b.lo[k] -= kThirdBoxMargin * extent[k], b.hi[k] += kThirdBoxMargin * extent[k];
    n[k] = std::max(n[k], 1);
  }
  Info(kernel, 1, "Third armor : ", largest, " -> ", n[0], " ", n[1], " ", n[2]);
  const InmPass record = armour_pass(kLevel3Tolerance);
  int created = 0, inserted_count = 0, last = 0;
  for (int i = 0; i <= n[0]; ++i)
    for (int j = 0; j <= n[1]; ++j)
      for (int k = 0; k <= n[2]; ++k) {
        const int index[3] = {i, j, k};
        double p[3];
        for (int a = 0; a < 3; ++a) p[a] = lattice(index[a], n[a] + 1, b.lo[a], b.hi[a]);
        const int v = make_vertex(kernel, kArmourOrCentre, p);
        if (v == 0) return -5;
        ++created;
        bool inserted = false;
        // Unlike level 2, the start comes from the last vertex that did go in, so a failed one
        // does not lose the starting place.
        const int start = last != 0 ? m.vertex_seed_tetra[last - 1] : 0;
        if (const int code = inserter.insert(v, start, 0.0, record, inserted); code != 0) return code;
        if (inserted) ++inserted_count, last = v;
      }
  Info(kernel, 1, "Third armor vertices : ", inserted_count, "/", created);
  return 0;
}

void ArmorLvl1::Start(SingleKernel& kernel) { ThrowOnLegacyError(kernel, ovrin_legacy_build_vertex_valence(kernel)); }
// Build reports by code and the step by exception; the conversion happens here, as in the other
// two levels.
void ArmorLvl1::Do(SingleKernel& kernel) { ThrowOnLegacyError(kernel, Build(kernel)); }
void ArmorLvl1::Stop(SingleKernel&) {}

void ArmorLvl2::Start(SingleKernel& kernel) { ThrowOnLegacyError(kernel, ovrin_legacy_build_vertex_valence(kernel)); }
void ArmorLvl2::Do(SingleKernel& kernel) { ThrowOnLegacyError(kernel, Build(kernel)); }
void ArmorLvl2::Stop(SingleKernel&) {}

// Level 3 builds the vertex valence here and not in Start, so leaving out this export would also
// drop the valence.
void ArmorLvl3::ExportBefore(SingleKernel& kernel) {
  ThrowOnLegacyError(kernel, ovrin_legacy_build_vertex_valence(kernel));
  kernel::DumpStep(kernel, "_before_lvl3.meshb");
}
void ArmorLvl3::ExportAfter(SingleKernel& kernel) { kernel::DumpStep(kernel, "_after_lvl3.meshb"); }

void ArmorLvl3::Start(SingleKernel& kernel) { ExportBefore(kernel); }
void ArmorLvl3::Do(SingleKernel& kernel) { ThrowOnLegacyError(kernel, Build(kernel)); }
void ArmorLvl3::Stop(SingleKernel& kernel) { ExportAfter(kernel); }

}  // namespace ovrin::vertex
