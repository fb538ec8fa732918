// The insertion of the imported surface vertices into the armoured box: sweeps whose parameters loosen stage by
// stage, a last chance that shakes a blocking vertex, and the treatment of what stays outside.
#include <algorithm>
#include <climits>
#include <cmath>

#include "util/vec.h"
#include "volume/bridge/debug_export.h"
#include "volume/insertion/insertion.h"
#include "volume/kernel/exceptions.h"
#include "volume/kernel/messenger.h"
#include "volume/kernel/reporter.h"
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
constexpr int kMoverCapacity = 111;
constexpr int kInterruptInterval = 27000;
constexpr int kGravityCentreThreshold = 3333;
// insert_gravity_centre compares this with distance2, so it is on that function's scale and not a
// length to set beside a vertex size.
constexpr double kGravityCentreClearance = 0.001;
constexpr double kGravityCentreSize2 = 1e-6;
constexpr double kSmallSize = 1e-8;
// The relaxation table below needs one entry for each stage, and its last two zeros give stages 17
// and 18 no relaxation.
constexpr int kStages = 19;
constexpr int kEarlyEndFailures = 912;
constexpr double kEarlyEndRatio = 0.1;
constexpr int kShakeTries = 21;
constexpr double kFirstAmplitude = 1e-9;
constexpr double kShakeStep = 1e-6;
constexpr int kProtectSurfaceFeatures = kernel::ProtectSurfaceEdges | kernel::ProtectSurfaceTriangles;
constexpr int kProtectiveOptions = 197337;
constexpr int kConservativeOptions = 153;

// Relaxation of each stage, as a power of two (0: none).
constexpr int kRelaxationExponents[kStages] = {-8,  -9,  -10, -12, -13, -14, -15, -16, -17, -18,
                                               -19, -20, -21, -22, -23, -24, -24, 0,   0};

// Parameters of one stage. Row 0 has the coarser tolerance and keeps the default limits of
// InmPass; later rows lift the limits to INT_MAX. Rows 0 to 7 carry the protective options, rows 8
// to 18 the conservative ones.
InmPass stage_pass(int row, bool imported) {
  InmPass pass;
  if (row == 0) {
    pass.tolerance = 1e-6;
  } else {
    pass.tolerance = 1e-8;
    pass.sweep_limit = pass.max_removals = pass.max_expansions = INT_MAX;
  }
  // Zero must be tested apart, because 2 to the power 0 would give a relaxation of 1 instead of
  // none. Row 0 gives 2^-8 = 0.00390625.
  pass.relaxation = kRelaxationExponents[row] == 0 ? 0.0 : std::ldexp(1.0, kRelaxationExponents[row]);
  pass.options = row <= 7 ? kProtectiveOptions : kConservativeOptions;
  // An imported mesh loses the protection of surface edges and triangles at every stage, whichever
  // option set the row selected.
  if (imported) pass.options &= ~kProtectSurfaceFeatures;
  return pass;
}

InmPass plain_pass(int options) {
  InmPass pass;
  pass.tolerance = 1e-8;
  pass.sweep_limit = pass.max_removals = pass.max_expansions = INT_MAX;
  pass.options = options;
  return pass;
}

// The seed tetrahedron decides: zero means that no tetrahedron holds the vertex. The answer is
// therefore meaningful only once prepare has rebuilt the seeds.
bool uninserted_surface_vertex(const ovrin_legacy_mesh& m, int v) {
  return m.vertex_seed_tetra[v - 1] == 0 && !(m.vertex_flags[v - 1] & kVertexDeleted) &&
         (m.vertex_flags[v - 1] & kVertexKindMask) == kSurfaceVertex;
}

// The kernel's random draws in [-1, 1), one linear congruential step each.
double draw(ovrin_legacy_mesh& m) {
  const uint32_t s = m.random_state;
  // Unsigned wrap-around and the 31-bit mask make this 1103515245 * s + 12345 modulo 2^31. From
  // state 0 the next state is 12345, and the value returned is 0.02469 - 1 = -0.97531.
  const uint32_t next = (12345u - 1043968403u * s) & 0x7fffffffu;
  // A state that maps to itself would repeat the same draw for ever, so it is replaced by 0.
  m.random_state = next == s ? 0 : next;
  const double r = static_cast<double>(next % 1000000u);
  return std::min(2.0, 2 * r / 1000000) - 1.0;
}

void advance(ovrin_legacy_mesh& m) { draw(m); }

void throw_on(const SingleKernel& kernel, int code) { ThrowOnLegacyError(kernel, code); }

// One surface vertex inserted at a time, with the interrupt polled every so many attempts.
class inserter {
 public:
  explicit inserter(SingleKernel& kernel) : kernel_(kernel), engine_(kernel, kEngineCapacity) {}

  // Counts down to the interrupt poll, then inserts. The 27000th call since the last restart polls
  // first. Calls made directly to insert leave the countdown alone.
  bool attempt(int v, int start, const InmPass& pass) {
    if (--countdown_ == 0) {
      countdown_ = kInterruptInterval;
      kernel::Messenger::CheckInterrupt(kernel_);
    }
    return insert(v, start, pass);
  }
  // Returns false when the engine leaves the vertex out; a legacy error code throws instead. A
  // start of 0 gives the engine no tetrahedron to begin from.
  bool insert(int v, int start, const InmPass& pass) {
    const double size = kernel_.mesh.vertex_size[v - 1];
    engine_.point = v;
    engine_.start_tet = start;
    // The engine takes the squared size: 0.01 becomes 0.0001, while a size of 1e-8 or less is
    // passed as 0.
    engine_.size2 = size > kSmallSize ? size * size : 0.0;
    int inserted = 0;
    throw_on(kernel_, engine_.Insert(pass, &inserted));
    return inserted == 1;
  }
  // For a vertex whose size is given by the caller, so that vertex_size is not read.
  bool insert_with_size(int v, double size2, const InmPass& pass) {
    engine_.point = v;
    engine_.start_tet = 0;
    engine_.size2 = size2;
    int inserted = 0;
    throw_on(kernel_, engine_.Insert(pass, &inserted));
    return inserted == 1;
  }
  void restart_countdown() { countdown_ = kInterruptInterval; }

 private:
  SingleKernel& kernel_;
  Inm engine_;
  int countdown_ = kInterruptInterval;
};

struct census {
  int count = 0;
  int last = 0;
  vec3 centre;
};

// Counts the surface vertices still outside and finds their mean. The highest such index, last,
// bounds the later sweeps; it stays 0 when nothing is outside, and those sweeps are then empty.
census count_uninserted(const ovrin_legacy_mesh& m) {
  census c;
  for (int v = 1; v <= m.vertex_count; ++v) {
    if (!uninserted_surface_vertex(m, v)) continue;
    ++c.count;
    c.last = v;
    const vec3 p = vec3::load(m.vertex_xyz + 3L * (v - 1));
    const double k = c.count;
    // Running mean, which needs no large sum: coordinates 2 and then 4 give 2, then 2 * 1/2 + 4/2
    // = 3.
    c.centre = c.centre * (k - 1) / k + p / k;
  }
  return c;
}

// Rebuilds the data that the insertion reads. It has to run before count_uninserted, which relies
// on the seeds, and before a VertexMover collects a ball, which needs both mark arrays.
void prepare(SingleKernel& kernel) {
  ovrin_legacy_install_checked_measure_callbacks(kernel);
  ovrin_legacy_free_vertex_seed_tetra(kernel);
  throw_on(kernel, ovrin_legacy_build_tetra_neighbours(kernel));
  throw_on(kernel, ovrin_legacy_build_vertex_seed_tetra(kernel));
  throw_on(kernel, ovrin_legacy_acquire_tetra_marks(kernel));
  throw_on(kernel, ovrin_legacy_acquire_vertex_marks(kernel));
  throw_on(kernel, ovrin_legacy_build_tetra_geometry_cache(kernel));
}

// A vertex at the mean of the surface vertices, unless one of them is already there.
void insert_gravity_centre(SingleKernel& kernel, inserter& engine, const census& c) {
  if (c.count <= kGravityCentreThreshold) return;
  ovrin_legacy_mesh& m = kernel.mesh;
  double last_distance = 0;
  // The scan covers every vertex of the mesh, not just the surface vertices behind the mean, and
  // one that is too close cancels the centre.
  for (int v = 1; v <= m.vertex_count; ++v) {
    last_distance = distance2(c.centre, vec3::load(m.vertex_xyz + 3L * (v - 1)));
    if (last_distance < kGravityCentreClearance) return;
  }
  const int centre = ovrin_legacy_new_vertex(kernel, kArmourOrCentre);
  if (centre == 0) throw std::bad_alloc();
  c.centre.store(m.vertex_xyz + 3L * (centre - 1));
  if (engine.insert_with_size(centre, kGravityCentreSize2, plain_pass(kProtectiveOptions)))
    Info(kernel, 2, "  Gravity center inserted ", last_distance);
}

// The seed of vertex v - 1, found in slot v - 2 as numbers start at 1; 0 when v is the first
// vertex or its predecessor is not in the mesh.
int start_hint(const ovrin_legacy_mesh& m, int v) {
  return v > 1 && m.vertex_seed_tetra[v - 2] > 0 ? m.vertex_seed_tetra[v - 2] : 0;
}

// The corner of the tetrahedron nearest to the point: a later corner wins only when strictly nearer.
int nearest_corner(const ovrin_legacy_mesh& m, int tetra, vec3 p) {
  // Vertex numbers start at 1, so 0 can mean that no corner has been taken yet.
  int best = 0;
  double best_distance = 0;
  for (int k = 0; k < 4; ++k) {
    const int w = m.tetra_vertices[4L * (tetra - 1) + k];
    const double d = distance2(p, vec3::load(m.vertex_xyz + 3L * (w - 1)));
    if (best == 0 || d < best_distance) best = w, best_distance = d;
  }
  return best;
}

// The tetrahedron containing the point, or else the end of a walk toward it; 0 when neither finds one.
int containing_tetra(SingleKernel& kernel, const double* p, ovrin_legacy_int_list* found) {
  kernel::InmLocator locator;
  Inm::Bind(locator, kernel);
  // The list is shared by all the calls of the last chance, so the previous result must be dropped
  // before the count is tested.
  found->count = 0;
  throw_on(kernel, Inm::Locate(locator, p, 0, false, found));
  if (found->count > 0) return found->items[0];
  int t = 0;
  throw_on(kernel, Inm::Walk(locator, p, 0, &t));
  return t;
}

// Nudges the nearest non-surface corner around the vertex with growing amplitudes until the vertex goes in.
bool shake_in(SingleKernel& kernel, inserter& engine, kernel::VertexMover& mover, ovrin_legacy_int_list* found, int v) {
  ovrin_legacy_mesh& m = kernel.mesh;
  const double* p = m.vertex_xyz + 3L * (v - 1);
  const int t = containing_tetra(kernel, p, found);
  if (t == 0) return false;
  const int w = nearest_corner(m, t, vec3::load(p));
  // Only a corner that is not a surface vertex may be moved, so the imported surface keeps its
  // shape.
  if ((m.vertex_flags[w - 1] & kVertexKindMask) == kSurfaceVertex) return false;
  const vec3 origin = vec3::load(m.vertex_xyz + 3L * (w - 1));
  // Reset zeroes the mover's vertex, so it has to come before the assignment. It also zeroes
  // start_tet, which makes CollectBall begin at the seed tetrahedron of w.
  mover.Reset();
  mover.vertex = w;
  int collected = 0;
  throw_on(kernel, mover.CollectBall(&collected));
  if (!collected) return false;
  kernel::MoveParams move;
  move.volume_floor = 1e-8;
  const InmPass conservative = plain_pass(kConservativeOptions);
  // Amplitudes start at 1e-9 and grow tenfold while below 1, with up to 21 random targets each.
  // Targets are always taken around the original position of w, even after an earlier try has
  // moved it.
  for (double amplitude = kFirstAmplitude; amplitude < 1; amplitude *= 10)
    for (int attempt = 0; attempt < kShakeTries; ++attempt) {
      const double tx = draw(m), ty = draw(m), tz = draw(m);
      const vec3 target = origin + amplitude * vec3{tx, ty, tz};
      int moved = 0;
      throw_on(kernel, mover.Shake(target.data(), kShakeStep, move, &moved));
      // Without a move the tetrahedra around v are unchanged, so a new insertion is tried only
      // after a real displacement.
      if (moved != 0 && engine.insert(v, t, conservative)) return true;
    }
  return false;
}

// Only errors turn the result to false; warnings alone leave the insertion successful. Both
// messages carry the sum of errors and warnings.
void report_missing(InsertionContext& context, bool& ok) {
  Insertion::FindMissingVertex(context);
  const int missing = context.errors + context.warnings;
  if (context.errors > 0) {
    kernel::Messenger::EmitWithData(context.kernel, 5500, kQARMshError, "Cannot insert all vertices", {missing}, {});
    ok = false;
  }
  if (context.warnings > 0)
    kernel::Messenger::EmitWithData(context.kernel, 5500, kQARMshWarning, "Cannot insert all vertices", {missing}, {});
}

}  // namespace

// Runs the whole insertion: a sparse sample, up to 19 sweeping stages, then the shaking of corners
// for what is left. Remaining falls by one with each vertex that goes in, and each phase is cut
// short or skipped when it reaches 0. Leftovers are merged or reported at the end.
bool Insertion::InsertSurfaceVertices(InsertionContext& context) {
  SingleKernel& kernel = context.kernel;
  ovrin_legacy_mesh& m = kernel.mesh;
  prepare(kernel);
  inserter engine(kernel);
  const census c = count_uninserted(m);
  const int last = c.last;
  int remaining = c.count;
  insert_gravity_centre(kernel, engine, c);
  throw_on(kernel, ovrin_legacy_compress_tetras_if_needed(kernel));
  const bool imported = kernel.context.user_params.ImportBool.value_or(false);

  const InmPass sampling = stage_pass(0, imported);
  // Spreads at most 100 attempts over the index range, so that the full sweeps start from a mesh
  // already filled in places. With last = 250 the stride is 3 and vertices 1, 4, 7 and so on are
  // tried.
  const int stride = last / 100 + 1;
  for (int v = 1; v <= last; v += stride)
    if (uninserted_surface_vertex(m, v) && engine.attempt(v, 0, sampling)) --remaining;
  throw_on(kernel, ovrin_legacy_compress_tetras_if_needed(kernel));

  int since_check = 0;
  engine.restart_countdown();
  for (int r = 0; r < kStages; ++r) {
    const InmPass pass = stage_pass(r, imported);
    advance(m);
    int inserted = 0, failed = 0;
    bool ended_early = false;
    // Both sweeps of a stage add to the same counters, so a vertex that fails twice counts as two
    // failures.
    const auto sweep = [&](bool may_end_early) {
      for (int v = 1; v <= last; ++v) {
        if (!uninserted_surface_vertex(m, v)) continue;
        // The hint is read afresh for each vertex because the compression after a success may
        // renumber the tetrahedra.
        if (engine.attempt(v, start_hint(m, v), pass)) {
          --remaining, ++inserted;
          throw_on(kernel, ovrin_legacy_compress_tetras_if_needed(kernel));
          continue;
        }
        ++failed;
        // Rows from 1 on have a sweep limit of INT_MAX, so only stage 0 can end here. With 912
        // failures, 8000 insertions give a ratio of 0.102 and end the sweep, while 9000 give 0.092
        // and let it go on.
        if (may_end_early && pass.sweep_limit <= 0 && failed >= kEarlyEndFailures &&
            static_cast<double>(failed) / (failed + inserted) > kEarlyEndRatio) {
          ended_early = true;
          return;
        }
      }
    };
    sweep(true);
    bool checked = false;
    if (!ended_early) {
      // Stage 5 always polls for an interrupt; later stages do so only if something went in since
      // the last poll.
      if (r == 5 || (r > 5 && since_check > 0)) {
        kernel::Messenger::CheckInterrupt(kernel);
        since_check = 0;
        checked = true;
      }
      // From stage 3 a second sweep retries the failures, since each insertion changes the mesh
      // around them. A poll also triggers it, so stage 5 sweeps twice even when its first sweep
      // inserted nothing.
      if (r >= 3 && (inserted > 0 || checked)) sweep(false);
    }
    since_check += inserted;
    Info(kernel, 1, "Partial surface vertices insertion ", r, " : ", inserted, " - ", failed, " : ", remaining,
         " remaining (", c.count, ")");
    if (remaining == 0) break;
  }
  kernel::Messenger::CheckInterrupt(kernel);

  bool ok = true;
  if (remaining > 0) {
    ovrin_legacy_int_list* found = ovrin_legacy_int_list_new(11);
    if (!found) throw std::bad_alloc();
    // Frees the list on every way out of this block, including an exception from the kernel.
    struct list_owner {
      ovrin_legacy_int_list* list;
      ~list_owner() { ovrin_legacy_int_list_free(list); }
    } owner{found};
    kernel::VertexMover mover(kernel, kMoverCapacity);
    int inserted = 0, failed = 0;
    for (int v = 1; v <= last; ++v) {
      if (!uninserted_surface_vertex(m, v)) continue;
      if (shake_in(kernel, engine, mover, found, v)) {
        --remaining, ++inserted;
      } else {
        ++failed;
      }
    }
    Info(kernel, 1, "Partial surface vertices insertion last conservative chance : ", inserted, " - ", failed, " : ",
         remaining, " remaining (", c.count, ")");
  }
  if (remaining > 0) {
    // A resilient insertion merges the leftovers and still returns true.
    if (kernel.settings.resilient_insertion)
      MergeUninserted(context);
    else
      report_missing(context, ok);
  }
  throw_on(kernel, ovrin_legacy_compress_tetras(kernel));
  return ok;
}

// ---- The step ----

void Insertion::ExportBefore(SingleKernel& kernel) { kernel::DumpStep(kernel, "_before_vertex_insertion.meshb"); }
void Insertion::ExportFailure(SingleKernel& kernel) { kernel::DumpStep(kernel, "_failure_vertex_insertion.meshb"); }

void Insertion::StartJob(Scheduler& scheduler) {
  if (scheduler.IsMaster()) scheduler.RunOnKernel(ExportBefore);
}

// Only the master inserts, but each process builds a reporter and joins the report.
void Insertion::DoJob(Scheduler& scheduler) {
  bool success = true;
  kernel::Reporter reporter(&scheduler);
  if (scheduler.IsMaster()) {
    scheduler.RunOnKernel([&](SingleKernel& kernel) {
      InsertionContext context(kernel);
      // The driver with pre-insertion is chosen only if the user asked for it and the valence
      // array exists.
      const bool robust =
          kernel.context.user_params.EnforceNumericalResolution.value_or(false) && kernel.mesh.vertex_valence;
      const bool ok = robust ? InsertVerticesWithPreInsertion(context) : InsertSurfaceVertices(context);
      scheduler.ExecuteSafe([&] { success = success && ok; });
      for (int v : context.report) reporter.AddVertexToReport(kernel, v);
    });
  }
  // Reporting comes before the throw, so the vertices that stayed outside are passed on even when
  // the step fails.
  reporter.ReportFromAllToMain();
  // The flag can turn false only on the master, so the other processes return here.
  if (success) return;
  scheduler.RunOnKernel(ExportFailure);
  throw VertexException("Cannot insert all surface elements");
}

void Insertion::StopJob(Scheduler& scheduler) {
  if (!scheduler.IsMaster()) return;
  scheduler.RunOnKernel([](SingleKernel& kernel) {
    throw_on(kernel, ovrin_legacy_compress_tetras(kernel));
    throw_on(kernel, ovrin_legacy_compress_vertices(kernel));
  });
}

}  // namespace ovrin::vertex
