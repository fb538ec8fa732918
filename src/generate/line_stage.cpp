// The first half of a pass: tells the line mesher what the model wants of each line, and runs it.
#include "generate/lines/dcm.h"
#include "generate/stages.h"
#include "process/backmaps.h"
#include "process/marks.h"
#include "process/periodic_data.h"
#include "process/sizes.h"
#include "process/sizing/size_rules.h"

#include <cfloat>

namespace {

// The line mesher takes a point within this share of a segment's length from the segment to lie on it (its tolerance
// is the square of this, on the squared length). Coordinates rounded to more than this share of the smallest size
// that the lines ask for leave that decision, and those like it, to the rounding.
constexpr double kPositionShareOfSize = 1e-6;

kelvra_dcm_edge& line_of(const kelvra_edge& edge) {
  return edge.face->model->process->dcm->faces[edge.face->index].uses[edge.index];
}

kelvra_dcm_elements element_rule(const kelvra_process& process) {
  if (process.flags.any(kelvra_process_flag::local_element_types)) return kelvra_dcm_elements::per_face;
  const bool full_quad = process.element_type == kelvra_element_type::full_quad;
  return full_quad ? kelvra_dcm_elements::full_quad : kelvra_dcm_elements::mixed;
}

vx_status kelvra_generate_set_dcm_periodicities(kelvra_cad_model& model) {
  if (model.flags.none(kelvra_model_flag::periodic)) return VX_OK;
  const kelvra_periodic_data& periodic = *model.periodic;
  vx_vector<kelvra_dcm_periodic_edge> group;
  for (int row = 1; row <= periodic.edge_class_members.row_count(); ++row) {
    group.clear();
    for (const int id : periodic.edge_class_members.row_at(row)) {
      const int* orientation = group.empty() ? nullptr : periodic.edge_orientation.find_unordered({group[0].id, id});
      if (!group.empty() && !orientation) return VX_ERROR;
      group.push_back({id, orientation ? *orientation : 1});
    }
    // A class that was absorbed by another leaves an empty row.
    if (!group.empty()) VX_TRY(kelvra_dcm_tie_periodic_edges(*model.process->dcm, group));
  }
  return VX_OK;
}

void impose_point_count(kelvra_cad_model& model, const kelvra_curve& curve, int count) {
  for (kelvra_edge* use : curve.uses) {
    line_of(*use).imposed_point_count = count;
    use->flags.set(kelvra_edge_flag::point_count);
  }
  model.flags.set(kelvra_model_flag::imposed_lines);
}

vx_status kelvra_generate_set_required_point_counts(kelvra_cad_model& model) {
  const kelvra_params& params = *model.params;
  const auto& ask = params.callbacks.curve_point_count;
  if (!ask || !(params.has_local_geometric_sizes() || params.has_local_physical_sizes())) return VX_OK;

  for (const kelvra_curve& curve : model.edge_curves()) {
    int32_t count = -1;
    if (ask(curve.id, &count) == VX_OK && count >= 1) impose_point_count(model, curve, count);
  }
  for (size_t i = 0; i < model.wires.size(); ++i) {
    int32_t count = -1;
    VX_TRY(ask(model.wires[i].id, &count));
    if (count < 1) continue;
    model.process->dcm->wires[i].imposed_point_count = count;
    model.wires[i].flags.set(kelvra_wire_flag::point_count);
    model.flags.set(kelvra_model_flag::imposed_lines);
  }
  return VX_OK;
}

// A polygonal face goes into the mesh as it is, so an edge along one of its sides is a single segment.
void kelvra_generate_imply_polygonal_faces(kelvra_cad_model& model) {
  for (const int id : model.polygonal_edge_ids) {
    const kelvra_curve* curve = model.find_edge(id);
    if (!curve) continue;
    impose_point_count(model, *curve, 2);
    for (const kelvra_edge* use : curve->uses) line_of(*use).polygon_side = true;
  }
}

vx_status build_lines(kelvra_process& process) {
  kelvra_cad_model& model = process.model;
  VX_TRY(kelvra_say_on_failure(process, kelvra_dcm_build(*process.dcm), "Failure in computing line meshes (%ld)\n",
                               process.pass));
  VX_TRY(kelvra_say_on_failure(process, kelvra_generate_set_dcm_periodicities(model),
                               "Failure in setting the dcm periodicities (%ld)\n", process.pass));
  VX_TRY(kelvra_say_on_failure(process, kelvra_generate_set_required_point_counts(model),
                               "Failure in setting the edge required number of point (%ld)\n", process.pass));
  kelvra_generate_imply_polygonal_faces(model);
  return VX_OK;
}

// The size in the direction of the curve, at sample k of its backmap.
vx_status size_along(const kelvra_params& params, const kelvra_curve& curve, int k, float& size) {
  const kelvra_metric& metric = curve.backmap.sizes[k].metric;
  if (!params.anisotropic) {
    size = metric.iso();
  } else if (curve.edge && curve.edge->flags.any(kelvra_edge_flag::degenerate)) {
    size = static_cast<float>(params.max_size);
  } else {
    vec3 tangent;
    VX_TRY(kelvra_eval_curve_tangent_at_length(curve.entity().support, curve.backmap.lengths[k], tangent));
    size = static_cast<float>(kelvra_metric_size_along(metric, tangent));
  }
  return VX_OK;
}

// Also lowers `smallest` to the smallest size met along the curve.
vx_status integrate_sizes(const kelvra_params& params, const kelvra_curve& curve, kelvra_dcm_line& line,
                          float& smallest) {
  const vx_vector<double>& lengths = curve.backmap.lengths;
  line.samples.assign(lengths.size(), {});
  float previous = 0, size = 0;
  for (int k = 0; k < vx_count(lengths); ++k, previous = size) {
    VX_TRY(size_along(params, curve, k, size));
    if (size > 0) smallest = std::min(smallest, size);
    if (k == 0) continue;
    const double step = kelvra_metric_length_factor(previous, size) * (lengths[k] - lengths[k - 1]);
    line.samples[k] = {lengths[k], line.samples[k - 1].integral + step};
  }
  return VX_OK;
}

// Passes the model's marks on to the lines, with the sizes wanted along the marked ones. `smallest` becomes the
// smallest of these sizes.
vx_status kelvra_generate_set_dcm_backmaps(kelvra_process& process, float& smallest) {
  const kelvra_cad_model& model = process.model;
  smallest = FLT_MAX;
  int set = 0;
  for (const kelvra_curve& curve : model.edge_curves()) {
    if (++set % kelvra_entities_per_poll == 0 && kelvra_process_interrupted(process)) return VX_ERROR;
    for (const kelvra_edge* use : curve.uses) line_of(*use).to_mesh = use->flags.any(kelvra_edge_flag::remesh);
    kelvra_dcm_line& line = line_of(*curve.edge);
    if (line.to_mesh) VX_TRY(integrate_sizes(process.params, curve, line, smallest));
  }
  for (size_t i = 0; i < model.wires.size(); ++i) {
    kelvra_dcm_line& line = process.dcm->wires[i];
    line.to_mesh = model.wires[i].flags.any(kelvra_wire_flag::remesh);
    if (line.to_mesh) VX_TRY(integrate_sizes(process.params, model.curve_of(model.wires[i]), line, smallest));
  }
  return VX_OK;
}

double largest_coordinate(const box3& box) {
  double largest = 0;
  if (box.empty()) return largest;
  for (int i = 0; i < 3; ++i) largest = std::max({largest, std::abs(box.min[i]), std::abs(box.max[i])});
  return largest;
}

// A model drawn far from the origin for the sizes that its lines ask for is refused before they are meshed: its mesh
// would be wrecked, not coarse. The sizes compared are those the run reaches, which `min_size` only bounds.
vx_status check_digits_for_sizes(const kelvra_process& process, double smallest) {
  const double coordinate = largest_coordinate(process.model.box);
  const double rounding = coordinate * DBL_EPSILON;
  if (!(rounding > kPositionShareOfSize * smallest)) return VX_OK;
  kelvra_say(process,
             "Error : the coordinates of the model reach %g and carry too few digits for the smallest size asked, %g: "
             "they are rounded to %.3g, more than %g of it; move the model nearer to the origin or ask for larger "
             "sizes\n",
             coordinate, smallest, rounding, kPositionShareOfSize);
  return VX_ERROR;
}

// Triangles that come from pairing, like quadrilaterals, are delivered without the island they belong to.
void choose_island_candidates(kelvra_process& process) {
  const bool paired = process.flags.any(kelvra_process_flag::generate_rectangle_triangles);
  for (kelvra_face& face : process.model.faces) {
    const bool candidate = !paired && face.element_type == kelvra_element_type::triangles;
    face.flags.assign(kelvra_face_flag::island_candidate, candidate);
  }
}

}  // namespace

void kelvra_generate_create_line_mesher(kelvra_process& process) {
  using enum kelvra_process_flag;
  process.dcm = vx_make<kelvra_dcm>();
  process.dcm->settings = {
      .context = process.context,
      .cad = process.model.cad,
      .dcad = process.model.dcad,
      .message_callback = process.on_message.function,
      .message_data = process.on_message.data,
      .interrupt_callback = process.on_interrupt.function,
      .interrupt_data = process.on_interrupt.data,
      .elements = element_rule(process),
      .element_map = process.element_generation_map,
      .optimize_thin_strips = process.flags.any(optimize_thin_strips),
      .correct_surface_intersections = process.flags.any(correct_surface_intersections),
      .preserve_manifoldness = process.flags.any(preserve_manifoldness),
      .project_on_surface = process.flags.any(quadratic_input),
      .round_up = process.params.force_chordal_error || process.params.hard_max_size != 0,
      .size_source = kelvra_size_source_text(process.params, kelvra_size_smallest_source(process.params)),
      .verbosity = process.verbosity,
      .valid = process.flags.any(statistics),
      .debug = process.debug,
      .debug_directory = process.debug_directory,
  };
}

vx_status kelvra_generate_lineic_mesh(kelvra_cad_model& model) {
  kelvra_process& process = *model.process;
  VX_TRY(kelvra_say_on_failure(process, kelvra_size_line_backmaps(model), "Failure in computing line backmaps (%ld)\n",
                               process.pass));
  VX_TRY(kelvra_process_poll(process));
  if (process.pass == 1) VX_TRY(build_lines(process));
  VX_TRY(kelvra_process_poll(process));
  float smallest = 0;
  VX_TRY(kelvra_say_on_failure(process, kelvra_generate_set_dcm_backmaps(process, smallest),
                               "Failure in setting dcm backmaps\n"));
  VX_TRY(kelvra_process_poll(process));
  VX_TRY(check_digits_for_sizes(process, smallest));
  if (process.pass > 1) kelvra_dcm_remesh(*process.dcm);
  VX_TRY(kelvra_say_on_failure(process, kelvra_dcm_run(*process.dcm), "Failure in generating the lineic mesh\n"));

  kelvra_generate_import_lineic_mesh(process);
  kelvra_generate_mark_faces_of_edges(model);
  if (process.params.has_gradation()) choose_island_candidates(process);
  return kelvra_say_on_failure(process, kelvra_patch_compute_line_maps(model), "Failure in computing line maps (%ld)\n",
                               process.pass);
}
