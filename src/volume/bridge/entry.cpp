/*
 * Runs one volume meshing from a vornix surface to a new vornix volume mesh: the surface is
 * wrapped in an adapter, imported, meshed, and the resulting view converted. Each stage runs only
 * if the one before succeeded, and the output slots are written last.
 */
#include "volume/bridge/entry.h"

#include <new>

#include "volume/bridge/adapter.h"
#include "volume/bridge/bridge.h"

namespace {

// The conversion's objects, deleted unless handed to the caller.
struct converted {
  vornix_context* context = nullptr;
  vornix_mesh* mesh = nullptr;
  ~converted() {
    if (mesh) vornix_mesh_delete(mesh);
    if (context) vornix_context_delete(context);
  }
};

constexpr int32_t kFailed = -1;
constexpr int32_t kNoMemory = -5;

int32_t mesh_volume(const vornix_mesh* surface, vornix_context** context_out, vornix_mesh** volume_out) {
  KelvraVolumeBridge bridge;
  QARMshHeld<KelvraQarMesh> adapter(new KelvraQarMesh(surface));
  // Evaluated at the moment of failure, because the bridge's memory flag may be set by whichever
  // stage just ran.
  const auto failed = [&] { return bridge.ran_out_of_memory() ? kNoMemory : kFailed; };
  if (bridge.ImportMesh(adapter.get()) < 0) return failed();
  if (bridge.Mesh() < 0) return failed();
  // The view reads the kernel: it is converted before the bridge, and the kernel with it, goes.
  QARMshHeld<QARIMshMesh> result(bridge.GetMesh());
  if (!result) return failed();
  converted out;
  const int32_t status = kelvra_qar_mesh_to_vornix(result.get(), &out.context, &out.mesh);
  // The conversion reports lack of memory through its own status, so that is tested before asking
  // the bridge.
  if (status == kQARMshOutOfMemory) return kNoMemory;
  if (status < 0) return failed();
  *volume_out = out.mesh;
  *context_out = out.context;
  // Clearing both pointers keeps the destructor from deleting what the caller now owns.
  out.mesh = nullptr;
  out.context = nullptr;
  return 0;
}

}  // namespace

int32_t kelvra_ovrin_mesh_volume(const vornix_mesh* surface, vornix_context** context_out, vornix_mesh** volume_out) {
  if (!surface || !context_out || !volume_out) return -1;
  try {
    return mesh_volume(surface, context_out, volume_out);
  } catch (const std::bad_alloc&) {
    return kNoMemory;
  } catch (...) {
    return kFailed;
  }
}
