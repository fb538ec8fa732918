// Lowers the sizes where the borders of a face, or of faces of one tag, face each other across a narrow strip.

#include "proximity/surface.h"

#include <cmath>
#include <numbers>

#include "api/messages.h"
#include "process/gradation/neighbours.h"
#include "proximity/input_mesh.h"
#include "util/handles.h"

namespace {

// Passed to the core: distances below this share of the diagonal are the wall itself, and walls face each other
// when their inward directions make at most this cosine.
constexpr double kRelativeFloor = 1e-6;
constexpr double kFacingCosine = -0.7;
constexpr const char* kMeshFile = "debug_new_2d.mesh";
constexpr const char* kSizeFile = "debug_new_2d.sol";

vx_string debug_path(const kelvra_process& process, const char* name) { return process.debug_directory + "/" + name; }

void lower_isotropic(float& size, double proximity, const kelvra_params& params) {
  if (!(proximity > 0)) return;
  const double capped = proximity * params.surface_proximity_ratio;
  if (size > capped) size = static_cast<float>(std::max(capped, params.min_size));
}

// The metric of the map, scaled by the ratio and within the size bounds, takes part with priority 1: a record of
// lower priority takes its axes.
void lower_anisotropic(kelvra_metric& record, const double tensor[6], const kelvra_params& params) {
  kelvra_tensor narrow_tensor{};
  for (int k = 0; k < 6; ++k) narrow_tensor[k] = static_cast<float>(tensor[k]);
  kelvra_metric proximity;
  if (kelvra_metric_from_tensor(narrow_tensor, proximity) != VX_OK) return;
  for (float& h : proximity.h)
    h = static_cast<float>(std::clamp(h * params.surface_proximity_ratio, params.min_size, params.max_size));
  proximity.priority = kelvra_priority_geometric;
  if (record.priority >= kelvra_priority_geometric) {
    kelvra_metric_intersect(record, proximity, record);
  } else {
    kelvra_metric_intersect(proximity, record, record);
  }
  if (params.inverse_ratio != 0) kelvra_metric_limit_ratio(params.inverse_ratio, record);
}

// The host's interrupt callback, as the core's context asks it. It remembers a stop: the core then gives no map, and
// the run is to end rather than go on without the proximity sizes.
struct interrupt_relay {
  kelvra_callback<int32_t*> host;
  bool stopped = false;

  static vx_status poll(int32_t* stop, void* self) {
    interrupt_relay& relay = *static_cast<interrupt_relay*>(self);
    *stop = 0;
    if (relay.host && relay.host(stop) == VX_OK && *stop != 0) relay.stopped = true;
    *stop = relay.stopped ? 1 : 0;
    return VX_OK;
  }
};

void lower_sizes(kelvra_cad_model& model, const vornix_sizemap* map) {
  const kelvra_params& params = *model.params;
  for (int v = 1; v <= model.vertices.count(); ++v) {
    kelvra_vertex_size& size = model.vertices.sizes[v - 1];
    if (params.anisotropic) {
      double tensor[6] = {};
      if (vornix_sizemap_aniso_mesh_vertex_get_metric(map, v, tensor) == VX_OK) {
        lower_anisotropic(size.metric, tensor, params);
      }
    } else if (double proximity = 0; vornix_sizemap_iso_mesh_vertex_get_size(map, v, &proximity) == VX_OK) {
      lower_isotropic(size.iso(), proximity, params);
    }
  }
}

}  // namespace

double vx_prox_layer_factor(const kelvra_params& params) {
  const int n = params.surface_proximity_layers;
  const int layers = n < 2 ? 1 : n;
  const int odd = layers % 2, pairs = (layers - odd) / 2;
  const double doubling = std::ldexp(1.0, pairs);
  const double factor = (odd + 2 * pairs * std::numbers::ln2) / (2 * (doubling - 1) + odd * doubling) / layers;
  return n < 1 ? 2 * factor : factor;
}

vx_status vx_prox_apply_surface_proximity_with(kelvra_cad_model& model, vx_prox_surface_core core) {
  if (!model.process || !model.params || !core) return VX_ERROR;
  return vx_guard([&] {
    const kelvra_process& process = *model.process;
    const kelvra_params& params = *model.params;
    interrupt_relay relay{process.on_interrupt};
    // The map that the core returns lives on this context and goes with it.
    const vx_owned<vornix_context> context(vx_allocated(vornix_context_new()));
    VX_TRY(vornix_context_set_banner(context.get(), 0));
    VX_TRY(vornix_context_set_message_callback(context.get(), kelvra_message_discard_cb, nullptr));
    VX_TRY(vornix_context_set_interrupt_callback(context.get(), interrupt_relay::poll, &relay));

    const vx_owned<vornix_mesh> mesh(vx_allocated(vornix_mesh_new_in_memory(context.get())));
    VX_TRY(vx_prox_build_surface_input_mesh(model, mesh.get()));
    const vornix_sizemap* map = core(mesh.get(), vx_prox_layer_factor(params), params.max_size,
                                     params.anisotropic ? 1 : 0, kRelativeFloor, kFacingCosine);
    // The arguments are valid, and a map that found no wall answers at no vertex: no map is a stop, or memory that ran
    // out, which must not pass for a run without narrow parts.
    if (!map) return relay.stopped ? VX_ERROR : VX_NO_MEMORY;
    if (process.debug) {
      vornix_mesh_write_mesh(mesh.get(), debug_path(process, kMeshFile).c_str());
      vornix_sizemap_write_sol(map, debug_path(process, kSizeFile).c_str());
    }
    lower_sizes(model, map);
    return VX_OK;
  });
}

vx_status vx_prox_apply_surface_proximity(kelvra_cad_model& model) {
  if (!model.process) return VX_ERROR;
  return vx_prox_apply_surface_proximity_with(model, model.process->surface_proximity_core);
}
