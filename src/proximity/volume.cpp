// Lowers the sizes where the solid is thin: each vertex's size is at most the thickness under it over the layers.

#include "proximity/volume.h"
#include "api/messages.h"
#include "generate/stages.h"
#include "process/gradation/neighbours.h"
#include "process/process.h"
#include "proximity/input_mesh.h"
#include "proximity/session.h"
#include "proximity/thickness.h"
#include "util/clock.h"
#include "util/handles.h"

namespace {

// Turns the thickness of the solid under the surface into an upper bound on each vertex's size.
// The entry point, vx_prox_apply_volume_proximity, builds a mesh from the model, hands it to a
// proximity session with the run's options, and lets the session compute one proximity size per
// vertex. It then lowers the model's sizes in place, by an isotropic or an anisotropic rule, and
// has the resulting elements checked. The helpers before it only prepare the session, so they must
// all run before the computation. A computation that fails for want of neither memory nor time
// leaves the sizes as they were and the run goes on.
constexpr const char* kFailureWarning = "Warning : failure in proximity processing : keep meshing\n";
constexpr const char* kNoTetraWarning =
    "Warning : failure in proximity processing : keep meshing (volume_proximity_algorithm=tetra is not available: "
    "octree, the default, is)\n";
constexpr const char* kInputMeshFile = "debug_new.mesh";

// Detaches the session before deleting it, so that the context does not delete it a second time.
struct session_owner {
  vornix_context* context;
  vx_prox_session* session;
  ~session_owner() {
    vornix_context_delete_attached_object(context, session);
    vornix_proximity_session_delete(session);
  }
};

vx_status configure_context(vornix_context* context, kelvra_cad_model& model) {
  VX_TRY(vornix_context_set_banner(context, 0));
  VX_TRY(vornix_context_set_message_callback(context, kelvra_message_discard_cb, nullptr));
  // The callback receives the model's address, so the model must outlive the context.
  return vornix_context_set_interrupt_callback(context, vx_prox_interrupt_on_timeout, &model);
}

void set_options(vx_prox_session* session, const kelvra_process& process) {
  const kelvra_params& params = process.params;
  if (process.debug) {
    vornix_proximity_set_param(session, "debug", "5");
  } else {
    vornix_proximity_set_param(session, "verbose", "0");
  }
  // With another algorithm the session keeps its own accelerator; should the computation then
  // fail, the warning for tetra tells the user which choice works.
  if (params.volume_proximity_algorithm == kelvra_volume_proximity_algorithm::octree) {
    vornix_proximity_set_param(session, "accelerator", "o");
  }
  vornix_proximity_set_param(session, "holes", "0");
}

// The session keeps its own layers and gradation where the run gives none.
void set_layers(vx_prox_session* session, const kelvra_params& params) {
  // Parameters travel as text, and %f keeps six decimals: 1.2 is passed as 1.200000.
  if (params.gradation > 0) vornix_proximity_set_param(session, "gradation", vx_format("%f", params.gradation).c_str());
  if (params.volume_proximity_layers != 0) {
    vornix_proximity_set_param(session, "nb_layer", vx_format("%ld", params.volume_proximity_layers).c_str());
  }
  vornix_proximity_set_param(session, "mark_intersections", "1");
}

vx_string debug_path(const kelvra_process& process, const char* name) { return process.debug_directory + "/" + name; }

// A proximity size lowers a size only when it is smaller, after the ratio: beyond a vertex's size, none matters to
// it. An unset size, -1, is any.
double largest_size(const kelvra_params& params, const kelvra_vertex_size& size) {
  return params.anisotropic ? size.metric.max_size() : size.iso();
}

void set_useful_sizes(vx_prox_data& data, const kelvra_cad_model& model) {
  const kelvra_params& params = *model.params;
  double largest = 0;
  // Session vertices count from 1, so entry 0 is filler and vertex v reads the model's size v - 1.
  data.useful_sizes.assign(model.vertices.count() + size_t{1}, 0);
  for (int v = 1; v <= model.vertices.count(); ++v) {
    const double size = largest_size(params, model.vertices.sizes[v - 1]);
    largest = std::max(largest, size);
    // Dividing undoes the ratio that the lowering applies later. With size 2 and ratio 0.5 the
    // entry is 4: a proximity size of 4 or more, times 0.5, gives at least 2 and lowers nothing.
    // An unset size gives a negative entry, which is no limit.
    data.useful_sizes[v] = size / params.volume_proximity_ratio;
  }
  data.largest_useful_size = largest / params.volume_proximity_ratio;
}

}  // namespace

double vx_prox_volume_layer_factor(const kelvra_params& params) {
  // A default-constructed vx_prox_data supplies the values that set_layers leaves alone. The two
  // tests below must match those of set_layers, or this factor would differ from what the session
  // applies. Three layers with gradation 1.5 fill 2 + 1.5 = 3.5 first layers, so the factor is 1 /
  // 3.5, about 0.286.
  const vx_prox_data defaults;
  const int layers = params.volume_proximity_layers != 0 ? params.volume_proximity_layers : defaults.nb_layers;
  const double gradation = params.gradation > 0 ? params.gradation : defaults.gradation;
  return 1 / vx_prox_layer_divisor(layers, gradation);
}

void vx_prox_lower_isotropic(float& size, double proximity, double ratio, double min_size) {
  const double old = size;
  // With a minimum of 1, a size of 4 is halved to 2, but 1.5 stops at 1 rather than 0.75. With
  // proximity 3 and ratio 0.5 the cap is 1.5: a size of 4 falls to 1.5, while 1.2 is kept.
  if (proximity <= 0) {
    size = static_cast<float>(std::max(old * 0.5, min_size));
  } else if (const double capped = proximity * ratio; old > capped) {
    size = static_cast<float>(std::max(capped, min_size));
  }
}

void vx_prox_lower_anisotropic(kelvra_metric& metric, double proximity, const kelvra_params& params) {
  const double min_size = params.min_size;
  if (proximity <= 0) {
    // Each axis is halved and held to the minimum by itself, so axes that reach the minimum lose
    // some of their stretch.
    for (float& h : metric.h) h = static_cast<float>(std::max(0.5 * h, min_size));
    return;
  }
  // The minimum bounds the cap before the intersection, so a thin spot cannot ask for less than it
  // in any direction.
  const double capped = std::max(min_size, proximity * params.volume_proximity_ratio);
  kelvra_metric_intersect(metric, kelvra_metric::isotropic(capped), metric);
  // This comes last because the intersection shortens the long axes and so changes the stretch
  // that is being limited. An inverse ratio of 0 means no limit.
  if (params.inverse_ratio != 0) kelvra_metric_limit_ratio(params.inverse_ratio, metric);
}

vx_status vx_prox_interrupt_on_timeout(int32_t* stop, void* data) {
  const kelvra_cad_model& model = *static_cast<const kelvra_cad_model*>(data);
  const double elapsed = vx_wall_clock() - model.proximity_start;
  // With a maximum cost of 2 and a last pass of 3 seconds, the computation is late after 6
  // seconds. The start time must have been set beforehand.
  const bool late = elapsed > model.params->volume_proximity_max_cost * model.last_pass_seconds;
  if (late) kelvra_say(*model.process, "%% WARNING : We stop the prox csp->iter %ld \n", model.process->pass);
  // The request to stop travels through this flag alone; the status is VX_OK even when late.
  if (stop) *stop = late ? 1 : 0;
  return VX_OK;
}

vx_status vx_prox_apply_volume_proximity(kelvra_cad_model& model) {
  if (!model.process || !model.params) return VX_ERROR;
  return vx_guard([&] {
    const kelvra_process& process = *model.process;
    const kelvra_params& params = *model.params;
    const vx_owned<vornix_context> context(vx_allocated(vornix_context_new()));
    VX_TRY(configure_context(context.get(), model));
    // Declared after the context, the owner is destroyed before it, so the session can still be
    // detached from a live context.
    const session_owner owner{context.get(), vx_allocated(vornix_proximity_session_new(context.get()))};
    vx_prox_session* session = owner.session;
    session->interrupt = process.on_interrupt.function;
    session->interrupt_data = process.on_interrupt.data;
    set_options(session, process);

    const vx_owned<vornix_mesh> mesh(vx_allocated(vornix_mesh_new_in_memory(context.get())));
    VX_TRY(vx_prox_build_volume_input_mesh(model, mesh.get()));
    VX_TRY(vornix_proximity_set_mesh(session, mesh.get()));
    if (process.debug) vornix_mesh_write_mesh(mesh.get(), debug_path(process, kInputMeshFile).c_str());
    set_layers(session, params);
    // The search limits come from the sizes as they stand before any lowering.
    set_useful_sizes(session->data, model);
    session->data.threads = params.threads;

    model.proximity_start = vx_wall_clock();
    // The interruption is tested first, since a stop must end the run while an ordinary failure
    // only warns.
    if (const vx_status computed = vornix_proximity_compute(session); computed != VX_OK) {
      if (session->interrupted) return VX_ERROR;
      // Without the memory for the search, the run would only fail later, or give a mesh blind to the thickness.
      if (computed == VX_NO_MEMORY) return VX_NO_MEMORY;
      const bool tetra = params.volume_proximity_algorithm == kelvra_volume_proximity_algorithm::tetra;
      kelvra_message_from_process(process, 0, tetra ? kNoTetraWarning : kFailureWarning);
      return VX_OK;
    }
    if (process.debug) vornix_proximity_write_vertex_sizes(session, process.debug_directory.c_str());

    // The release of the search's tree, the lowering of the sizes and the check of the elements that they grade each
    // take a while on a large mesh.
    VX_TRY(kelvra_process_poll(process));
    for (int v = 1; v <= model.vertices.count(); ++v) {
      double proximity = 0;
      // A vertex for which the session has no answer keeps its size; treating it as proximity 0
      // would halve it.
      if (vornix_proximity_get_vertex_size(session, v, &proximity) != VX_OK) continue;
      kelvra_vertex_size& size = model.vertices.sizes[v - 1];
      if (params.anisotropic) {
        vx_prox_lower_anisotropic(size.metric, proximity, params);
      } else {
        vx_prox_lower_isotropic(size.iso(), proximity, params.volume_proximity_ratio, params.min_size);
      }
    }
    VX_TRY(kelvra_process_poll(process));
    return kelvra_generate_check_graded_elements(model, "volume_proximity_ratio");
  });
}
