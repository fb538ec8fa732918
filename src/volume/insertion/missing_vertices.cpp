// The vertices that stay outside the mesh: graded, reported with the nearest inserted vertex, and handed to the
// reporter.
#include <cmath>
#include <string>
#include <vector>

#include "util/vec.h"
#include "volume/insertion/insertion.h"
#include "volume/kernel/exceptions.h"
#include "volume/kernel/messenger.h"
#include "volume/store/flags.h"

namespace ovrin::vertex {
namespace {

using namespace ovrin::store;
using kernel::Inm;

// Vertex ids start at 1 while the arrays start at 0, hence v - 1. A seed tetra of 0 means that no
// tetra holds the vertex.
bool missing(const ovrin_legacy_mesh& m, int v) {
  return !(m.vertex_flags[v - 1] & kVertexDeleted) && m.vertex_seed_tetra[v - 1] == 0;
}

// Undoes the normalisation so that messages show input coordinates: a stored 10 with offset 2 and
// scale 4 is reported as 2.
vec3 input_point(const ovrin_legacy_mesh& m, int v) {
  vec3 p;
  for (int k = 0; k < 3; ++k) p[k] = (m.vertex_xyz[3L * (v - 1) + k] - m.normalisation_offset[k]) / m.normalisation_scale[k];
  return p;
}

bool level_two_passes(const SingleKernel& kernel) {
  const kernel::Setting<int>& verbose = kernel.context.user_params.Verbose;
  return verbose && *verbose != 0 && *verbose != 1;
}

}  // namespace

// Works in two passes. The first records each missing vertex in the report but emits messages only
// for surface vertices; the second looks for a nearby inserted vertex, and only for those counted
// as errors, so an imported mesh gets warnings and no search.
void Insertion::FindMissingVertex(InsertionContext& context) {
  SingleKernel& kernel = context.kernel;
  const ovrin_legacy_mesh& m = kernel.mesh;
  kernel::InmLocator locator;
  Inm::Bind(locator, kernel);
  context.warnings = context.errors = 0;
  const bool imported = kernel.context.user_params.ImportBool.value_or(false);
  std::vector<int> errors;
  for (int v = 1; v <= m.vertex_count; ++v) {
    if (!missing(m, v)) continue;
    const bool surface = (m.vertex_flags[v - 1] & kVertexKindMask) == kSurfaceVertex;
    const vec3 p = input_point(m, v);
    const std::string text = kernel::Messenger::Compose("Missing vertex ", v);
    context.report.insert(v);
    if (!surface) continue;
    kernel::Messenger::EmitWithData(kernel, 8510, imported ? kQARMshWarning : kQARMshError, text, {v}, {p.x, p.y, p.z});
    if (imported) {
      ++context.warnings;
    } else {
      ++context.errors;
      errors.push_back(v);
    }
  }
  ovrin_legacy_int_list* found = ovrin_legacy_int_list_new(11);
  if (!found) throw std::bad_alloc();
  // Frees the list on each way out, including the exceptions thrown by ThrowOnLegacyError inside
  // the loop.
  struct list_owner {
    ovrin_legacy_int_list* list;
    ~list_owner() { ovrin_legacy_int_list_free(list); }
  } owner{found};
  for (int v : errors) {
    const double* point = m.vertex_xyz + 3L * (v - 1);
    // The list is shared by all the vertices, so the previous hits must be dropped first.
    found->count = 0;
    kernel::ThrowOnLegacyError(kernel, Inm::Locate(locator, point, 0, false, found));
    int t = found->count > 0 ? found->items[0] : 0;
    if (t == 0) {
      if (level_two_passes(kernel))
        kernel::Messenger::Emit(kernel, 0, 0, kernel::Messenger::Compose("Cannot find tetra containing vertex ", v));
      // The walk is the second attempt when Locate returns no tetra. If t is still 0, the vertex
      // keeps just its first message.
      kernel::ThrowOnLegacyError(kernel, Inm::Walk(locator, point, 0, &t));
      if (t == 0) continue;
      if (level_two_passes(kernel)) kernel::Messenger::Emit(kernel, 0, 0, "Found one after retry");
    }
    const vec3 p = vec3::load(point);
    int w = 0;
    double nearest = 0;
    for (int k = 0; k < 4; ++k) {
      const int corner = m.tetra_vertices[4L * (t - 1) + k];
      const double d = distance2(p, vec3::load(m.vertex_xyz + 3L * (corner - 1)));
      // w == 0 accepts the first corner whatever its distance. The result is the closest corner of
      // this one tetra, not of the whole mesh.
      if (w == 0 || d < nearest) w = corner, nearest = d;
    }
    // One scale serves for the distance because normalise sets the same scale on the three axes. A
    // squared distance of 9 at scale 2 gives 1.5.
    const double d = std::sqrt(nearest) / m.normalisation_scale[0];
    const vec3 pv = input_point(m, v), pw = input_point(m, w);
    kernel::Messenger::EmitWithData(kernel, 5700, kQARMshWarning,
                                    kernel::Messenger::Compose("Closest inserted vertex to uninserted one ", v, " ", w),
                                    {v, w}, {pv.x, pv.y, pv.z, pw.x, pw.y, pw.z, d});
    context.report.insert(v);
    context.report.insert(w);
  }
}

}  // namespace ovrin::vertex
