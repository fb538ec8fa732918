// What the host asks for face by face and curve by curve: approximation and boundary layers.
#include "process/model/local_parameters.h"

#include "process/model/import.h"
#include "process/process.h"
#include "process/sizing/size_rules.h"

namespace {

// The outputs of an approximation callback, preset to "no answer".
struct approximation {
  // The negative presets tell an unanswered value from an answered one, as to_local_geometry takes
  // only values above zero. The ratio keeps its preset when the callback has no argument for it.
  double angle = -1.0;
  double chordal_error = -1.0;
  double ratio = -1.0;
  double min_size = -1.0;
  double max_size = -1.0;
};

// A failing callback is no error: it has answered nothing.
kelvra_local_geometry to_local_geometry(vx_status status, const approximation& answer) {
  kelvra_local_geometry local;
  if (status != VX_OK) return local;

  // The maximum has to be set first because it caps the minimum: answers of 5 for the minimum and
  // 2 for the maximum give 2 for both.
  if (answer.max_size > 0.0) local.max_size = answer.max_size;
  if (answer.min_size > 0.0) local.min_size = std::min(answer.min_size, local.max_size);
  if (answer.ratio > 0.0) local.inverse_ratio = 1.0 / answer.ratio;
  if (answer.chordal_error > 0.0) local.chordal_error = answer.chordal_error;
  if (answer.angle > 0.0) {
    // The trigonometry is done once here. An effective angle of 30 degrees gives a chord factor of
    // 1 and a one_minus_cosine of about 0.134.
    const double angle = vx_radians(kelvra_size_effective_angle(answer.angle));
    local.chord_factor = 2.0 * std::sin(angle);
    local.one_minus_cosine = 1.0 - std::cos(angle);
  }
  return local;
}

// With both callbacks set, only the one without a ratio is asked. With neither,
// face.local_geometry is left as it was.
void read_local_geometry(const kelvra_size_callbacks& host, kelvra_face& face) {
  approximation a;
  if (host.face_geometry) {
    const vx_status status = host.face_geometry(face.id, &a.angle, &a.chordal_error, &a.min_size, &a.max_size);
    face.local_geometry = vx_make<kelvra_local_geometry>(to_local_geometry(status, a));
  } else if (host.face_geometry_with_ratio) {
    const vx_status status =
        host.face_geometry_with_ratio(face.id, &a.angle, &a.chordal_error, &a.ratio, &a.min_size, &a.max_size);
    face.local_geometry = vx_make<kelvra_local_geometry>(to_local_geometry(status, a));
  }
}

// The growth of a single layer is never applied, so it is not checked.
bool is_valid(const kelvra_boundary_layer& layer) {
  return layer.first_height > 0.0 && (layer.layer_count == 1 || layer.growth >= 1.0);
}

vx_status read_boundary_layers(const kelvra_process& process, kelvra_face& face) {
  // A seam edge occurs twice in its face; the set keeps its layers from being added twice.
  vx_int_set layered_ids;
  for (const kelvra_edge& edge : face.edges) {
    kelvra_boundary_layer layer{.edge_id = edge.id};
    VX_TRY(process.params.callbacks.boundary_layers(edge.id, &layer.layer_count, &layer.size_along, &layer.first_height,
                                                    &layer.growth));
    // A count below 1 is the host's way to ask for no layers, and it passes without a message.
    if (layer.layer_count < 1) continue;
    if (!is_valid(layer)) {
      // Wrong values drop the layers of this edge and the run goes on, whereas a failing callback
      // ends the whole stage.
      kelvra_say(process, "Wrong boundary layers specifications on edge with id %ld \n", edge.id);
    } else if (edge.flags.none(kelvra_edge_flag::degenerate) && layered_ids.add(edge.id)) {
      layer.thickness = kelvra_layers_thickness(layer.first_height, layer.growth, layer.layer_count);
      face.boundary_layers.push_back(layer);
    }
  }
  return VX_OK;
}

}  // namespace

// A height of 0.1, a growth of 2 and 3 layers give 0.1 * (1 + 2 + 4) = 0.7. The sum also holds for
// a growth of 1, where the closed formula would divide by zero, and a count of 0 gives 0.
double kelvra_layers_thickness(double first_height, double growth, int64_t count) {
  double sum = 0.0, power = 1.0;
  for (int64_t i = 0; i < count; ++i, power *= growth) sum += power;
  return first_height * sum;
}

vx_status kelvra_cad_model_build_face_list(kelvra_cad_model& model) {
  const kelvra_process& process = *model.process;
  const kelvra_params& params = process.params;
  // The callback is called without a further test in read_boundary_layers, so its presence must be
  // part of this condition.
  const bool has_layers = params.has_local_physical_sizes() && params.callbacks.boundary_layers &&
                          process.flags.any(kelvra_process_flag::structured_boundary_layers);
  for (kelvra_face& face : model.faces) {
    if (params.has_local_geometric_sizes()) read_local_geometry(params.callbacks, face);
    if (has_layers) VX_TRY(read_boundary_layers(process, face));
  }
  return VX_OK;
}

// Leaves curve.local_geometry untouched when nothing is asked. Once the host has been asked the
// object exists, with its default values if the callback failed.
void kelvra_curve_read_local_geometry(const kelvra_params& params, kelvra_curve& curve) {
  const auto& ask = params.callbacks.curve_geometry;
  if (!params.has_local_geometric_sizes() || !ask) return;
  approximation a;
  const vx_status status = ask(curve.id, &a.angle, &a.chordal_error, &a.min_size, &a.max_size);
  curve.local_geometry = vx_make<kelvra_local_geometry>(to_local_geometry(status, a));
}
