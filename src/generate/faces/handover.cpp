// What a face-mesher session is told about its face.
#include "generate/faces/patch.h"
#include "process/background/meshflow.h"
#include "process/sizes.h"
#include "process/sizing/mesher_callbacks.h"

namespace {

// The second pass changes too much for an island to pay, and so does a later one beyond this share of the vertices.
constexpr int kFirstIslandPass = 3;
constexpr double kIslandShare = 0.6;

// ---- Callbacks and options ----

void set_callbacks(kelvra_face& face, kelvra_face_mesher& session) {
  session.anisotropic = face.model->process->params.anisotropic;
  session.size_fn = kelvra_size_callback_iso;
  session.metric_fn = kelvra_size_callback_metric;
  // The session holds the address of the face, not a copy, so the face must stay where it is for
  // as long as the session can call the size functions.
  session.size_data = &face;
  session.interrupt_fn = face.model->process->on_interrupt.function;
  session.interrupt_data = face.model->process->on_interrupt.data;
}

// The functions that evaluate the surface come from the CAD face in both cases. A background only
// changes the parameter range, which is then its own box instead of the range of the CAD surface,
// and needs its adjacency built.
vx_status set_surface(const kelvra_face& face, kelvra_face_mesher& session) {
  VX_TRY(vornix_cad_face_get_surf(face.handle, &session.surface_fn, &session.surface_data));
  if (face.background) {
    VX_TRY(kelvra_discrete_face_build_adjacency(*face.background));
    session.param_range = face.background->box;
    return VX_OK;
  }
  session.param_range = vx_surface_range(face.handle);
  return VX_OK;
}

// One row of an option table. A row that does not apply is skipped, but its value has been
// formatted by then, so the expression for a value must be harmless to evaluate even when
// `applies` is false.
struct option {
  bool applies;
  const char* name;
  vx_string value;
};

// Rows are passed on in the order of the list, and the first failure ends the loop with the
// earlier options already set. When two rows with the same name apply, the later one is passed
// last, so reordering a table can change the outcome.
vx_status set_options(kelvra_face_mesher& session, std::initializer_list<option> options) {
  for (const option& each : options) {
    if (each.applies) VX_TRY(kelvra_face_mesher_set_param(session, each.name, each.value));
  }
  return VX_OK;
}

vx_status set_run_options(const kelvra_face& face, kelvra_face_mesher& session) {
  const kelvra_process& process = *face.model->process;
  const kelvra_params& params = process.params;
  const bool discrete = face.background != nullptr;
  // The mesher is given the reciprocal of the parameter: an inverse ratio of 0.1 is passed as
  // "10.000000". A value of 1 sets no limit, and the option is then left out.
  const bool limits_ratio = params.anisotropic && params.inverse_ratio != 1;
  return set_options(session, {
                                  {discrete, "discrete", "1"},
                                  {true, "respect_chordal_error", vx_format("%ld", params.force_chordal_error)},
                                  {true, "max_size", vx_format("%lf", params.hard_max_size)},
                                  {process.flags.any(kelvra_process_flag::resilient_mode), "resilient_mode", "1"},
                                  {discrete && process.meshflow, "meshflow", "1"},
                                  {process.flags.none(kelvra_process_flag::optimisation), "optimise", "0"},
                                  {process.tight_uv_mode == 1, "tight_uv_mode", "1"},
                                  {process.tight_uv_mode == 2, "tight_uv_mode", "2"},
                                  {face.flags.any(kelvra_face_flag::seam), "has_periodicity", "1"},
                                  {true, "du2", vx_format("%e", face.derivatives.mean_du2)},
                                  {true, "dv2", vx_format("%e", face.derivatives.mean_dv2)},
                                  {true, "optimisation_level", vx_format("%ld", process.optimisation_level)},
                                  {limits_ratio, "anisotropic_ratio", vx_format("%f", 1 / params.inverse_ratio)},
                              });
}

// Reads the element type from the face, so it has to run once fall_back_on_odd_edges has had its
// chance to turn full_quad into quad_dominant.
vx_status set_element_options(const kelvra_face& face, kelvra_face_mesher& session) {
  const kelvra_process& process = *face.model->process;
  const kelvra_params& params = process.params;
  const bool dominant = face.element_type == kelvra_element_type::quad_dominant;
  const bool full = face.element_type == kelvra_element_type::full_quad;
  const bool avoids = dominant && params.avoid_triangles_near_boundary;
  const bool rectangles = process.flags.any(kelvra_process_flag::generate_rectangle_triangles);
  return set_options(
      session,
      {
          {full, "element_generation", "full_quad"},
          {dominant || rectangles, "element_generation", "quad_dominant"},
          {dominant, "quadrilateral_equiangle_skew", vx_format("%e", params.equiangle_skew)},
          {avoids, "avoid_triangles_near_boundary", "1"},
          {avoids, "quadrilateral_near_boundary_equiangle_skew", vx_format("%e", params.near_boundary_equiangle_skew)},
          {dominant || full, "quadrilateral_planarity_threshold_value", vx_format("%e", params.planarity_threshold)},
          {rectangles, "generate_rectangle_triangles", "1"},
      });
}

// ---- The boundary ----

// With a gradation the vertex has its size already; without one, each face asks for its own.
vx_status boundary_size(kelvra_face& face, int local, kelvra_metric& exported) {
  const kelvra_params& params = *face.model->params;
  const kelvra_vertex_table& table = face.model->vertices;
  const int vertex = face.vertex_map[local];
  // A copy on purpose: the size computed below belongs to this face alone, while the table entry
  // is shared by the faces that meet at the vertex and must not change here.
  kelvra_vertex_size size = table.sizes[vertex];
  if (!params.has_gradation()) VX_TRY(kelvra_size_face_at(face, face.mesh->uv[local], &table.xyz[vertex], size));

  if (params.anisotropic) {
    exported = kelvra_size_for_mesher(face, size.metric);
  } else {
    const double h = kelvra_size_for_mesher(face, size.iso());
    // Only a size asked for on the spot is perturbed; one that comes from a gradation is exported
    // as converted.
    exported.iso() = static_cast<float>(params.has_gradation() ? h : kelvra_size_perturbed(face, h));
  }
  return VX_OK;
}

// A line of 5 vertices has 4 segments, which a quadrilateral mesh can pair; one of 4 vertices has
// 3, which it cannot.
int segment_count(const kelvra_edge& edge) { return vx_count(edge.line) - 1; }

// A mesh of quadrilaterals only takes the segments of each edge two by two.
void fall_back_on_odd_edges(kelvra_face& face) {
  // Degenerate edges are exempt from the parity test, so one with 3 segments does not cause the
  // fallback.
  const auto is_odd = [](const kelvra_edge& edge) {
    return edge.flags.none(kelvra_edge_flag::degenerate) && segment_count(edge) % 2 != 0;
  };
  if (face.element_type != kelvra_element_type::full_quad || std::ranges::none_of(face.edges, is_odd)) return;
  const char* const text =
      "The pure quadrilateral meshing specification of face with id %ld cannot be fullfilled due to incompatible "
      "required discretization specification\n";
  // The report goes out once for each of the host's faces behind this one, with the host's ids;
  // the message below is said once, with the face's own id.
  kelvra_patch_report(face, kelvra_face_message::full_quad_impossible, text);
  kelvra_say(*face.model->process, text, face.id);
  // The change stays on the face, so the sizes exported next and the element options set later
  // both see quad_dominant.
  face.element_type = kelvra_element_type::quad_dominant;
}

// Without a CAD edge, only the two ends are set and the other fields keep their defaults. The
// exported index counts from 1: the edge at index 0 becomes 1.
kelvra_face_mesher_boundary_edge constraint(int a, int b, const kelvra_edge* edge) {
  if (!edge) return {.vertex_a = a, .vertex_b = b};
  return {.vertex_a = a,
          .vertex_b = b,
          .internal = edge->flags.any(kelvra_edge_flag::internal),
          .degenerate = edge->flags.any(kelvra_edge_flag::degenerate),
          .tag = edge->id,
          .index = edge->index + 1};
}

vx_status export_segments(const kelvra_face& face, kelvra_face_mesher& session) {
  int count = 0;
  // The mesher is told the number of edges before any is written. This total comes from `line` and
  // the loop below follows `local_numbers`, so both must have the same length on each edge.
  for (const kelvra_edge& edge : face.edges) count += segment_count(edge);
  VX_TRY(kelvra_face_mesher_set_edge_count(session, count));

  int number = 0;
  for (const kelvra_edge& edge : face.edges) {
    const vx_vector<int>& vertices = edge.local_numbers;
    for (size_t k = 1; k < vertices.size(); ++k) {
      // A segment that joins a vertex to itself cannot bound anything, so the whole export fails,
      // even if the edge is flagged degenerate.
      if (vertices[k - 1] == vertices[k]) return kelvra_patch_wrong_boundary(face);
      // Edges are numbered from 1, hence the increment before use.
      session.boundary.edge(++number) = constraint(vertices[k - 1], vertices[k], &edge);
    }
  }
  return VX_OK;
}

// Every vertex in the face's mesh is exported as a boundary vertex, so the mesh must hold nothing
// but the assembled boundary at this point.
vx_status kelvra_patch_export_boundary(kelvra_face& face, kelvra_face_mesher& session) {
  fall_back_on_odd_edges(face);  // first, lest a face that is not subdivided get doubled sizes
  VX_TRY(kelvra_face_mesher_set_vertex_count(session, face.mesh->vertex_count()));
  for (int i = 0; i < face.mesh->vertex_count(); ++i) {
    const int vertex = face.vertex_map[i];
    // `vertex + 1` gives the mesher the vertex's place in the model's table, counted from 1.
    session.boundary.vertices[i] = {face.mesh->uv[i], face.model->vertices.xyz[vertex], vertex + 1};
    VX_TRY(boundary_size(face, i, session.boundary.sizes[i]));
  }
  return export_segments(face, session);
}

// The order of the tests matters. A side that does not bound the island is `none` even when it
// lies on a CAD edge, and an edge that is both degenerate and internal counts as degenerate.
mesh2d_edge_type island_edge_type(const kelvra_island_edge& side) {
  using enum mesh2d_edge_type;
  if (!side.bounds_island) return none;
  if (!side.edge) return island;
  if (side.edge->flags.any(kelvra_edge_flag::degenerate)) return island_degenerate;
  return side.edge->flags.any(kelvra_edge_flag::internal) ? island_internal : island_boundary;
}

vx_status kelvra_patch_export_island(const kelvra_face& face, const kelvra_island& island,
                                     kelvra_face_mesher& session) {
  const kelvra_vertex_table& table = face.model->vertices;
  kelvra_face_mesher_boundary& boundary = session.boundary;
  // The face's own vertices come first and the shore vertices follow: with 20 of the former and 5
  // of the latter, the shore is numbered 21 to 25. The ends of the island's edges must use this
  // numbering.
  VX_TRY(kelvra_face_mesher_set_vertex_count(session, face.mesh->vertex_count() + vx_count(island.shore_vertices)));
  int i = 0;
  for (const int vertex : face.vertex_map) {
    boundary.vertices[i] = {face.mesh->uv[i], table.xyz[vertex]};
    // Sizes are taken from the table as they stand, without the evaluation or conversion that
    // boundary_size does.
    boundary.sizes[i++] = table.sizes[vertex].metric;
  }
  for (const int vertex : island.shore_vertices) {
    // Shore vertices are not in the model's table at this stage, so their position and size are
    // read from the background.
    boundary.vertices[i] = {face.background->mesh.uv_of(vertex), face.background->point(vertex)};
    boundary.sizes[i++] = face.background->size(vertex).metric;
  }

  VX_TRY(kelvra_face_mesher_set_edge_count(session, vx_count(island.edges)));
  int number = 0;
  for (const kelvra_island_edge& side : island.edges) {
    if (side.vertex_a == side.vertex_b) return kelvra_patch_wrong_boundary(face);
    kelvra_face_mesher_boundary_edge edge = constraint(side.vertex_a, side.vertex_b, side.edge);
    edge.type = island_edge_type(side);
    VX_TRY(kelvra_face_mesher_set_edge(session, ++number, edge));
  }
  return VX_OK;
}

}  // namespace

// Answers nothing when the whole face is to be meshed. An island is considered only for plain
// triangle faces without boundary layers, internal edges or imposed lines, and only if some vertex
// changed.
std::optional<kelvra_island> kelvra_patch_choose_island(const kelvra_face& face) {
  const kelvra_cad_model& model = *face.model;
  const bool eligible = model.process->pass >= kFirstIslandPass && face.flags.any(kelvra_face_flag::island_candidate) &&
                        face.element_type == kelvra_element_type::triangles && face.boundary_layers.empty() &&
                        face.flags.none(kelvra_face_flag::internal_edges) &&
                        model.flags.none(kelvra_model_flag::imposed_lines) && face.changed_vertex_count != 0;
  if (!eligible) return std::nullopt;
  // The background's count includes the corners of its box, which are not vertices of the face.
  // Being a double, it also keeps the division below from being an integer one.
  const double vertex_count = face.background->mesh.vertex_count() - kMesh2dCornerCount;
  // With 1000 vertices, 599 changed ones still allow an island and 600 do not.
  if (face.changed_vertex_count / vertex_count >= kIslandShare) return std::nullopt;
  return kelvra_discrete_face_build_island(face);
}

// The order of the steps is part of the contract: surface and run options first, then the
// boundary, then what depends on the element type. A failure returns at once and leaves the
// session partly configured.
vx_status kelvra_patch_configure_mesher(kelvra_face& face, const kelvra_island* island, kelvra_face_mesher& session) {
  const kelvra_process& process = *face.model->process;
  set_callbacks(face, session);
  VX_TRY(set_surface(face, session));
  VX_TRY(set_run_options(face, session));
  // Tested on the session rather than on the process, so it must come after set_run_options, which
  // passes the "meshflow" option.
  if (session.meshflow) VX_TRY(kelvra_meshflow_compute(face));

  // The status is kept instead of returned directly, so that a failure is first reported with the
  // face's id.
  const vx_status exported =
      island ? kelvra_patch_export_island(face, *island, session) : kelvra_patch_export_boundary(face, session);
  VX_TRY(kelvra_say_on_failure(process, exported, "Problem while exporting the boundary mesh of face with id %ld\n",
                               face.id));
  // After the export, which can change the face's element type.
  VX_TRY(set_element_options(face, session));
  session.layer_specs = face.boundary_layers;
  return VX_OK;
}
