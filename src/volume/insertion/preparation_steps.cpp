// The steps that prepare the kernel for the insertion of the surface: the normalisation, the enclosing box, the
// target sizes, the topology, and the dispatcher that queues them.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "util/vec.h"
#include "volume/bridge/debug_export.h"
#include "volume/insertion/metric.h"
#include "volume/insertion/steps.h"
#include "volume/kernel/exceptions.h"
#include "volume/kernel/generators.h"
#include "volume/kernel/messenger.h"
#include "volume/store/adjacency.h"
#include "volume/store/flags.h"
#include "volume/store/geometry.h"
#include "volume/store/hashes.h"

namespace ovrin::vertex {
namespace {

using namespace ovrin::store;
using kernel::Messenger::Info;
using kernel::ThrowOnLegacyError;

constexpr double kSqrt2 = 1.4142135623730951;
constexpr int kMaxLevels = 32;
constexpr double kOffsetGrain = 134217728.0;  // 2^27: offsets are multiples of its inverse
constexpr double kCornerSizeFactor = 0.707;
constexpr double kEigenStretch = 2.01;
constexpr double kThirdEigenStretch = 1.01;

// ---- Normalisation ----

bool finite(double x) { return std::isfinite(x); }

// Maps the input into a cube with its origin at 0, using one power-of-two scale for the three axes
// and an offset per axis. The scale, offsets, cube and bounding box are stored in the mesh, where
// InitialMesh::Build reads the cube size and input_point reads the scale and offsets to convert
// back.
void normalise(SingleKernel& kernel, double resolution) {
  ovrin_legacy_mesh& m = kernel.mesh;
  const double inf = std::numeric_limits<double>::infinity();
  double low[3] = {inf, inf, inf}, high[3] = {-inf, -inf, -inf};
  for (int v = 0; v < m.vertex_count; ++v)
    for (int k = 0; k < 3; ++k) {
      const double x = m.vertex_xyz[3L * v + k];
      // A NaN would slip past the comparisons of the box.
      if (!finite(x)) throw VertexException("Input mesh contains bogus data");
      low[k] = std::min(low[k], x);
      high[k] = std::max(high[k], x);
    }
  double extent[3], centre[3];
  for (int k = 0; k < 3; ++k) {
    extent[k] = high[k] - low[k];
    // Two finite coordinates can still be too far apart: 1e308 and -1e308 differ by more than a
    // double can hold.
    if (!finite(extent[k])) throw VertexException("Input mesh contains bogus data");
    centre[k] = low[k] + extent[k] / 2;
  }
  // Half the edge of the cube, taken from the longest side. For a longest side of 10 it is about
  // 14.14, so the cube edge is about 28.28 and the points keep at least 9.14 from its faces.
  // Taking the maximum also lets flat input through, since one non-zero extent is enough.
  const double half = std::max({extent[0] * kSqrt2, extent[1] * kSqrt2, extent[2] * kSqrt2});
  // A point-like input has no finite scale either.
  if (!finite(half) || !(half > 0)) throw VertexException("Input mesh contains bogus data");
  int raw = 0;
  // Counts the bits needed to number the steps of one resolution along the cube edge. With half
  // 14.14 and resolution 0.01, the ratio plus 1 is about 2829, whose logarithm floors to 11, so
  // raw is 12. A resolution of zero or less leaves raw at 0, which selects kMaxLevels, as does a
  // raw above that limit.
  if (resolution > 0) raw = static_cast<int>(std::floor(std::log(2 * half / resolution + 1) / std::log(2.0))) + 1;
  const int levels = raw > 0 && raw <= kMaxLevels ? raw : kMaxLevels;
  // Chosen so that the scaled cube edge falls between 2^(levels - 1) and 2^levels. In the example
  // above, half floors to exponent 3, giving 12 - 5 = 7, a scale of 128 and an edge of about 3620,
  // between 2048 and 4096.
  const int exponent = levels - (static_cast<int>(std::floor(std::log(half) / std::log(2.0))) + 2);
  // A power of two changes only the exponent of a double, so scaling normally adds no rounding
  // error to the coordinates.
  const double scale = std::ldexp(1.0, exponent);
  Info(kernel, 1, "Normalisation : ", static_cast<double>(levels), " (", static_cast<double>(raw), ")  ", scale,
       " - ", scale * 2 * half, " (", resolution, " - ", scale * resolution, ")");
  for (int k = 0; k < 3; ++k)
    if (m.normalisation_offset[k] != 0 || m.normalisation_scale[k] != 1)
      for (int v = 0; v < m.vertex_count; ++v) {
        double& x = m.vertex_xyz[3L * v + k];
        x = (x - m.normalisation_offset[k]) / m.normalisation_scale[k];
      }
  for (int k = 0; k < 3; ++k) {
    m.normalisation_scale[k] = scale;
    // Sends the low corner of the cube, centre - half, to 0. Rounding down to the grain moves it
    // by less than 2^-27 in normalised units.
    m.normalisation_offset[k] = std::floor(-scale * (centre[k] - half) * kOffsetGrain) / kOffsetGrain;
    m.normalised_cube_origin[k] = 0;
    m.normalised_cube_size[k] = scale * 2 * half;
    m.bounding_box_min[k] = low[k] * scale + m.normalisation_offset[k];
    m.bounding_box_max[k] = high[k] * scale + m.normalisation_offset[k];
  }
  for (int v = 0; v < m.vertex_count; ++v)
    for (int k = 0; k < 3; ++k) {
      double& x = m.vertex_xyz[3L * v + k];
      x = x * scale + m.normalisation_offset[k];
      m.bounding_box_min[k] = std::min(m.bounding_box_min[k], x);
      m.bounding_box_max[k] = std::max(m.bounding_box_max[k], x);
    }
}

// ---- The enclosing box ----

}  // namespace

// Creates the eight corners of the normalised cube, fills it with five tetras and gives the
// corners a size. Scaling must have set normalised_cube_size first. A non-zero return is an error
// code, which InitialMesh::Do passes to ThrowOnLegacyError.
int InitialMesh::Build(SingleKernel& kernel) {
  ovrin_legacy_install_measure_callbacks(kernel);
  if (const int code = ovrin_legacy_reserve_vertices(kernel, 8); code != 0) return code;
  if (const int code = ovrin_legacy_reserve_tetras(kernel, 5); code != 0) return code;
  ovrin_legacy_mesh& m = kernel.mesh;
  const double x = m.normalised_cube_size[0], y = m.normalised_cube_size[1], z = m.normalised_cube_size[2];
  const double corners[8][3] = {{0, 0, 0}, {x, 0, 0}, {x, y, 0}, {0, y, 0}, {0, 0, z}, {x, 0, z}, {x, y, z}, {0, y, z}};
  int c[8];
  for (int i = 0; i < 8; ++i) {
    c[i] = ovrin_legacy_new_vertex(kernel, kCubeCorner);
    if (c[i] == 0) return -5;
    std::copy(corners[i], corners[i] + 3, m.vertex_xyz + 3L * (c[i] - 1));
  }
  struct tetra {
    int vertices[4];
    int neighbours[4];
  };
  // Neighbour k lies across the face opposite vertex k, as a position in this table counted from
  // 1, and 0 marks a face on the cube's boundary. The third tetra is the inner one and touches the
  // other four: opposite its c[0] is the face c[5], c[2], c[7], shared with the fifth. Reordering
  // vertices means reordering neighbours too.
  const tetra table[5] = {{{c[0], c[1], c[2], c[5]}, {0, 3, 0, 0}},
                          {{c[0], c[2], c[3], c[7]}, {0, 0, 3, 0}},
                          {{c[0], c[5], c[2], c[7]}, {5, 2, 4, 1}},
                          {{c[0], c[4], c[5], c[7]}, {0, 3, 0, 0}},
                          {{c[2], c[5], c[6], c[7]}, {0, 0, 3, 0}}};
  int first = 0;
  for (const tetra& t : table) {
    const int id = ovrin_legacy_new_tetra(kernel);
    if (id == 0) return -5;
    // Table positions become ids relative to the first tetra, so the five ids must be consecutive.
    // If first is 11, neighbour 3 becomes 13.
    if (first == 0) first = id;
    std::copy(t.vertices, t.vertices + 4, m.tetra_vertices + 4L * (id - 1));
    if (m.tetra_neighbours)
      for (int k = 0; k < 4; ++k)
        m.tetra_neighbours[4L * (id - 1) + k] = t.neighbours[k] == 0 ? 0 : first - 1 + t.neighbours[k];
  }
  const double h = kCornerSizeFactor * (corners[6][0] - corners[0][0]);
  for (int v = 1; v <= m.vertex_count; ++v) {
    if ((m.vertex_flags[v - 1] & kVertexKindMask) != kCubeCorner) continue;
    m.vertex_size[v - 1] = h;
    if (!m.vertex_metric) continue;
    double* metric = m.vertex_metric + static_cast<long>(v - 1) * m.size_dimension;
    if (m.size_dimension == 1) {
      metric[0] = h;
    } else {
      // An isotropic size h is the tensor with 1/h² on the diagonal, so h = 2 gives 0.25 in slots
      // 0, 2 and 5, which hold xx, yy and zz.
      const double diagonal = h > 0 ? 1 / (h * h) : 0.0;
      const double tensor[6] = {diagonal, 0, diagonal, 0, 0, diagonal};
      std::copy(tensor, tensor + 6, metric);
    }
  }
  return 0;
}

namespace {

// ---- Target sizes ----

double length(const ovrin_legacy_mesh& m, int a, int b) {
  return distance(vec3::load(m.vertex_xyz + 3L * (a - 1)), vec3::load(m.vertex_xyz + 3L * (b - 1)));
}

// Tells whether a vertex gets a size from its surroundings. Cube corners are excluded because
// Build has already given them one, and a zero count would lead to a division by zero.
bool sized(const ovrin_legacy_mesh& m, int v, const std::vector<int>& count) {
  return !(m.vertex_flags[v - 1] & kVertexDeleted) && (m.vertex_flags[v - 1] & kVertexKindMask) != kCubeCorner &&
         count[v] > 0;
}

}  // namespace

// Derives a target size for each vertex from the edges around it. With one value per vertex, this
// is the mean edge length held within the global limits. With six, it is a tensor built from the
// spread of the neighbours, so the size can differ by direction. Lengths are added to what
// vertex_size already holds, so it has to start at zero for a true mean.
int InitializeSizes::Compute(SingleKernel& kernel) {
  ovrin_legacy_mesh& m = kernel.mesh;
  const bool anisotropic = m.size_dimension == 6;
  std::vector<int> count(m.vertex_count + 1, 0);
  std::vector<vec3> sum(anisotropic ? m.vertex_count + 1 : 0);
  std::vector<std::array<double, 6>> spread(anisotropic ? m.vertex_count + 1 : 0);
  const auto live_triangle = [&](int t) { return !(m.triangle_flags[t - 1] & kTriangleDeleted); };
  for (int t = 1; t <= m.triangle_count; ++t) {
    if (!live_triangle(t)) continue;
    const int* v = m.triangle_vertices + 3L * (t - 1);
    const double ab = length(m, v[0], v[1]), bc = length(m, v[1], v[2]), ca = length(m, v[2], v[0]);
    if (ab == 0 || bc == 0 || ca == 0)
      Info(kernel, 2, "triangle ", t, " : (", v[0], ", ", v[1], ", ", v[2], ") has zero length edge ");
    // Each corner collects its two edges, hence the count of 2. A corner between edges of 3 and 4
    // gets 7 / 2 = 3.5. An edge shared by two triangles weighs twice, and a zero-length edge is
    // reported but still counted.
    m.vertex_size[v[0] - 1] += ab + ca;
    m.vertex_size[v[1] - 1] += ab + bc;
    m.vertex_size[v[2] - 1] += ca + bc;
    for (int k = 0; k < 3; ++k) count[v[k]] += 2;
  }
  if (!anisotropic) {
    for (int e = 1; e <= m.edge_count; ++e) {
      if (m.edge_flags[e - 1] & kEdgeDeleted) continue;
      const int p = m.edge_vertices[2L * (e - 1)], q = m.edge_vertices[2L * (e - 1) + 1];
      const double l = length(m, p, q);
      if (l == 0) Info(kernel, 2, "edge ", e, " : (", p, ", ", q, ") has zero length edge ");
      m.vertex_size[p - 1] += l;
      m.vertex_size[q - 1] += l;
      ++count[p], ++count[q];
    }
  } else {
    // Visits the ordered pairs of corners in each live triangle, so a vertex meets two neighbours
    // per triangle. That matches count, which makes sum / count the mean neighbour position. Free
    // edges are not visited in this mode, so a vertex that lies only on such edges keeps its
    // metric.
    const auto each_pair = [&](auto f) {
      for (int t = 1; t <= m.triangle_count; ++t) {
        if (!live_triangle(t)) continue;
        const int* v = m.triangle_vertices + 3L * (t - 1);
        for (int i = 0; i < 3; ++i)
          for (int j = 0; j < 3; ++j)
            if (i != j) f(v[i], v[j]);
      }
    };
    each_pair([&](int i, int j) { sum[i] = sum[i] + vec3::load(m.vertex_xyz + 3L * (j - 1)); });
    std::vector<vec3> mean(m.vertex_count + 1);
    for (int v = 1; v <= m.vertex_count; ++v)
      if (sized(m, v, count)) mean[v] = sum[v] / count[v];
    // Needs a second pass because the spread is measured around the finished mean, not around the
    // vertex itself. The terms follow the packed order xx, xy, yy, xz, yz, zz.
    each_pair([&](int i, int j) {
      const vec3 d = vec3::load(m.vertex_xyz + 3L * (j - 1)) - mean[i];
      const double terms[6] = {d.x * d.x, d.x * d.y, d.y * d.y, d.x * d.z, d.y * d.z, d.z * d.z};
      for (int k = 0; k < 6; ++k) spread[i][k] += terms[k];
    });
  }
  const double low = kernel.settings.global_min_size, high = kernel.settings.global_max_size;
  for (int v = 1; v <= m.vertex_count; ++v) {
    if (!sized(m, v, count)) continue;
    m.vertex_size[v - 1] /= count[v];
    double* metric = m.vertex_metric + static_cast<long>(v - 1) * m.size_dimension;
    if (!anisotropic) {
      // The limits apply to the metric only; vertex_size keeps the plain mean. The lower limit is
      // applied last and wins if the two cross.
      metric[0] = std::max(std::min(m.vertex_size[v - 1], high), low);
      continue;
    }
    double tensor[6];
    const int divisor = count[v] > 1 ? count[v] - 1 : count[v];
    for (int k = 0; k < 6; ++k) tensor[k] = spread[v][k] / divisor;
    double axes[3][3], values[3];
    kernel::metric::SortedEigenFrame(tensor, axes, values);
    // Eigenvalues of the spread are squared lengths, so they are compared with squared limits.
    // With lambda = 2 the stretched value is 4.02, a length of about 2.005, and a global maximum
    // of 1 cuts it to 1.
    const auto clamp = [&](double lambda) {
      const double e = lambda > 0 ? kEigenStretch * lambda : 0.0;
      return std::max(std::min(e, high * high), low * low);
    };
    // The values come in decreasing order, so the third axis is the direction of least spread,
    // close to the normal where the surface is nearly flat. Its own value would be near zero
    // there, so it borrows the largest one, slightly enlarged.
    const double e1 = clamp(values[0]), e2 = clamp(values[1]), e3 = kThirdEigenStretch * e1;
    // A value that is still zero, possible when the minimum size is 0, would turn into a weight of
    // 1e30, so the existing metric is kept instead.
    if (e1 > 0 && e2 > 0 && e3 > 0) kernel::metric::TensorFromFrame(axes[0], axes[1], axes[2], e1, e2, e3, metric);
  }
  Info(kernel, 1, "min_size : ", low);
  Info(kernel, 1, "max_size : ", high);
  return 0;
}

// ---- Steps ----

void Step::on_master(Scheduler& scheduler, void (Step::*task)(SingleKernel&)) {
  if (!scheduler.IsMaster()) return;
  scheduler.RunOnKernel([this, task](SingleKernel& kernel) { (this->*task)(kernel); });
}

void Scaling::Start(SingleKernel& kernel) {
  if (kernel.mesh.vertex_count == 0) throw VertexException("Kernel is empty");
}

// The debug meshes are written before normalise changes the coordinates, so they show the mesh as
// it arrived. A debug prefix is required only in debug mode, a numerical resolution in each run.
void Scaling::Do(SingleKernel& kernel) {
  if (kernel::Messenger::IsDebug(kernel)) {
    const kernel::Setting<std::string>& prefix = kernel.context.user_params.DebugPrefix;
    if (!prefix) throw kernel::KernelException("No default for debug prefix");
    const std::string before = *prefix + "_before_scaling.meshb";
    Info(kernel, 1, "Exporting mesh : ", before);
    kernel::ExportDebugMesh(kernel, before.c_str(), false, true, 2, true, true, 2);
    kernel::ExportDebugMesh(kernel, (*prefix + "_before_scaling_topo.meshb").c_str(), false, true, 1, false, false, 0);
  }
  const kernel::Setting<double>& resolution = kernel.context.user_params.NumericalResolution;
  if (!resolution) throw kernel::KernelException("No default for NumericalResolution");
  normalise(kernel, *resolution);
}

void Scaling::Stop(SingleKernel& kernel) {
  if (!kernel.initialised) kernel.Initialize();
}

void InitialMesh::Start(SingleKernel&) {}
void InitialMesh::Do(SingleKernel& kernel) { ThrowOnLegacyError(kernel, Build(kernel)); }
// These tables are derived from the tetras, so they can be built only once Build has filled them
// in.
void InitialMesh::Stop(SingleKernel& kernel) {
  ThrowOnLegacyError(kernel, ovrin_legacy_build_vertex_valence(kernel));
  ThrowOnLegacyError(kernel, ovrin_legacy_build_vertex_seed_tetra(kernel));
  ThrowOnLegacyError(kernel, ovrin_legacy_build_tetra_geometry_cache(kernel));
}

void InitializeSizes::Start(SingleKernel& kernel) {
  ThrowOnLegacyError(kernel, ovrin_legacy_build_vertex_valence(kernel));
}
void InitializeSizes::Do(SingleKernel& kernel) { ThrowOnLegacyError(kernel, Compute(kernel)); }
void InitializeSizes::Stop(SingleKernel&) {}

void InitializeTopology::Start(SingleKernel& kernel) {
  ThrowOnLegacyError(kernel, ovrin_legacy_build_vertex_valence(kernel));
}

void InitializeTopology::Do(SingleKernel& kernel) {
  // Evaluated before the topology is rebuilt below, so the decision rests on the state at entry.
  const bool constraints =
      kernel.context.user_params.ResilientInsertion.value_or(false) || kernel::AnyEntityYielded(kernel);
  kernel.CreateDefaultTopology();
  kernel.SwitchToDomainBrepMode();
  // Merging changes which entities exist, so it has to come before the two incidence tables, and
  // the surface topology is set up only after those.
  ThrowOnLegacyError(kernel, ovrin_legacy_merge_duplicates(kernel));
  ThrowOnLegacyError(kernel, ovrin_legacy_build_vertex_edge_incidence(kernel));
  ThrowOnLegacyError(kernel, ovrin_legacy_build_edge_triangle_incidence(kernel));
  kernel.InitializeSurfaceTopology();
  if (constraints) kernel.ImportDomainConstraints();
}

void InitializeTopology::Stop(SingleKernel&) {}

// Releases the topology mapping and rebuilds the valences in either mode; only resilient insertion
// also switches the mode and invalidates the domains.
void PrepareInsertion(SingleKernel& kernel) {
  kernel.ReleaseTopologyMapping();
  ThrowOnLegacyError(kernel, ovrin_legacy_build_vertex_valence(kernel));
  if (kernel.settings.resilient_insertion) {
    kernel.SwitchToDomainBrepMode();
    kernel.InvalidateDomains();
  }
}

// ---- Dispatcher ----

Dispatcher::Dispatcher(Scheduler& scheduler) : BaseDispatcher(&scheduler.workflow, &scheduler) {
  kernel::Bank& bank = scheduler.workflow.bank();
  // Registers each algorithm with the bank first and then with this dispatcher under its step.
  // Registration runs nothing, and the order of the calls below does not set the execution order;
  // Populate does.
  const auto load = [&]<class Algo>(DispatcherStep step) {
    bank.LoadAlgo<Algo>();
    LoadAlgo<Algo>(step);
  };
  load.operator()<Scaling>(DispatcherStep::Scaling);
  load.operator()<InitialMesh>(DispatcherStep::InitialMesh);
  load.operator()<InitializeSizes>(DispatcherStep::InitializeSizes);
  load.operator()<ArmorLvl1>(DispatcherStep::ArmorLvl1);
  load.operator()<ArmorLvl2>(DispatcherStep::ArmorLvl2);
  load.operator()<ArmorLvl3>(DispatcherStep::ArmorLvl3);
  load.operator()<InitializeTopology>(DispatcherStep::InitializeTopology);
  load.operator()<Decorator<Insertion>>(DispatcherStep::Insertion);
}

// Queues only the steps that the kernel still needs. Scaling comes first because the enclosing box
// is built from the cube size it stores, and the sizes follow the box. A kernel that is already
// initialised and has tetras gets just the topology and the insertion, and neither of those
// without frames.
void Dispatcher::Populate(kernel::MainKernel& kernel) {
  if (!kernel.initialised) Dispatch(DispatcherStep::Scaling);
  if (!kernel.HasTets()) {
    Dispatch(DispatcherStep::InitialMesh);
    Dispatch(DispatcherStep::InitializeSizes);
    Dispatch(DispatcherStep::ArmorLvl1);
    Dispatch(DispatcherStep::ArmorLvl2);
    if (kernel.HasSizeSpecifications()) Dispatch(DispatcherStep::ArmorLvl3);
  }
  if (kernel.HasFrames()) {
    Dispatch(DispatcherStep::InitializeTopology);
    Dispatch(DispatcherStep::Insertion);
  }
}

}  // namespace ovrin::vertex
