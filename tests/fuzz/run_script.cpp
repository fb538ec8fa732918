/*
 * Turns a text script into a CAD model or an input mesh, meshes it through a kelvra session and
 * records what went wrong. Commands fill a model draft, which is then built into real inputs and
 * handed over with the options and size map callbacks; the session meshes them up to three times.
 * Each outcome goes through one check, which keeps the first defect found. The size map callbacks
 * read drafts that live in the model, so the model must outlast the session, and a draft needs its
 * diagonal before its callback runs.
 */
#include <mutex>
#include <sstream>

#include "fuzz/draft.h"
#include "fuzz/script.h"
#include "support/mesh_check.h"
#include "util/handles.h"
#include "util/option_text.h"
#include "vornix/kelvra.h"

namespace {

// ---- Reading ----

void run_command(model_draft& model, const std::string& text) {
  // Words after the twelfth argument are ignored and unread slots stay 0. strtod also gives 0 for
  // a word that is no number, but it understands `nan` and `inf`, so a command can receive values
  // that are not finite.
  constexpr int kMostArguments = 12;
  std::istringstream words(text);
  std::string name, word;
  words >> name;
  // Repeated options are all kept, in order: is_set relies on that to find the last one. The early
  // return skips the command tables and the adoption of faces, as no geometry changes.
  if (name == "set") {
    auto& [option, value] = model.options.emplace_back();
    words >> option >> value;
    return;
  }
  double arguments[kMostArguments] = {};
  for (int i = 0; i < kMostArguments && words >> word; ++i) arguments[i] = std::strtod(word.c_str(), nullptr);
  for (const auto commands : {shape_commands(), edit_commands()}) {
    const auto command = std::ranges::find(commands, name, &script_command::name);
    if (command == commands.end()) continue;
    command->run(model, arguments);
    // Once set, the mark stays for the rest of the script. A command that throws reaches neither
    // this line nor the next, so geometry that was refused does not mark the model as open.
    model.may_be_open |= !command->keeps_closed;
    return model.adopt_new_faces();
  }
  // This is a logic_error, which read_script does not catch: an unknown command ends the whole
  // run, while a runtime_error costs only the command that raised it.
  throw std::invalid_argument("unknown command " + name);
}

void read_script(model_draft& model, std::string script) {
  std::ranges::replace(script, ';', '\n');
  std::istringstream lines(script);
  // std::ws also skips newlines, so `; ;` yields no empty command, and blanks at the end of the
  // script stop the loop.
  for (std::string line; std::getline(lines >> std::ws, line);) {
    try {
      run_command(model, line);
    } catch (const std::runtime_error&) {
      // The core library refused the entity, as it may: the model goes without.
    }
  }
}

// ---- Size maps ----

double relative_size(void* data, int key) {
  const auto& map = *static_cast<const size_map_draft*>(data);
  // With map.key 4, the keys 1, 4 and 7 get `special` and the keys 2, 3 and 5 get `usual`. A
  // remainder keeps the sign of its key, so -2 does not match 4.
  return key % 3 == map.key % 3 ? map.special : map.usual;
}

// The diagonal turns the relative size into a length. give_inputs fills it in before it makes the
// map.
double size_for(void* data, int key) { return relative_size(data, key) * static_cast<size_map_draft*>(data)->diagonal; }

// Gives 0 up to 0.3, 1 up to 0.6 and 2 above; NaN gives 0. Added to an id, it runs through all
// three remainders, so the size jumps along a single curve or face: with map.key 5, curve 4 gets
// `special` only for t in (0.3, 0.6].
int region(double x) { return (x > 0.3) + (x > 0.6); }

vornix_status key_size(int32_t key, double* size, void* data) {
  *size = size_for(data, key);
  return VORNIX_OK;
}

vornix_status curve_size(int32_t id, double t, double* size, void* data) {
  return key_size(id + region(t), size, data);
}

vornix_status face_size(int32_t id, const double uv[2], double* size, void* data) {
  return curve_size(id, uv[0], size, data);
}

vornix_status space_size(const double xyz[3], double* size, void* data) { return curve_size(0, xyz[0], size, data); }

vornix_status key_metric(int32_t key, double metric[6], void* data) {
  std::fill_n(metric, 6, 0.0);
  // The six values are the upper triangle of a symmetric 3x3 matrix, row by row, so the diagonal
  // sits at 0, 3 and 5.
  const int diagonal_terms[] = {0, 3, 5};
  for (int axis = 0; axis < 3; ++axis) {
    const double size = size_for(data, key + axis);
    // size * |size| keeps the sign: 0.1 gives 100 and -0.1 gives -100, so a negative size reaches
    // the library as a negative term. A zero size gives 0 instead of a division by zero.
    metric[diagonal_terms[axis]] = size == 0 ? 0 : 1 / (size * std::abs(size));
  }
  return VORNIX_OK;
}

vornix_status face_metric(int32_t id, const double*, double metric[6], void* data) {
  return key_metric(id, metric, data);
}

vornix_status space_metric(const double xyz[3], double metric[6], void* data) {
  return key_metric(region(xyz[0]), metric, data);
}

// The values come from neighbouring keys, so they need not agree with each other. With a relative
// size of 0.4 at `id` and 0.1 at `id + 2`, the minimum is 0.2 diagonals and the maximum 0.1.
vornix_status approximation(int32_t id, double* angle, double* chordal_error, double* min_size, double* max_size,
                            void* data) {
  *angle = 200 * relative_size(data, id);
  *chordal_error = size_for(data, id + 1) / 10;
  *min_size = size_for(data, id) / 2;
  *max_size = size_for(data, id + 2);
  return VORNIX_OK;
}

vornix_status approximation_ratio(int32_t id, double* angle, double* chordal_error, double* ratio, double* min_size,
                                  double* max_size, void* data) {
  *ratio = 30 * relative_size(data, id);
  return approximation(id, angle, chordal_error, min_size, max_size, data);
}

vornix_status two_sizes(int32_t id, double* first, double* second, void* data) {
  *first = size_for(data, id);
  return key_size(id + 1, second, data);
}

vornix_status point_count(int32_t id, int32_t* count, void* data) {
  // The threshold keeps 1 / size within 100 either way, so the cast to int is defined; NaN fails
  // the comparison and gives 0. A size of 0.12 gives 8 points, and a negative size gives a
  // negative count.
  const double size = relative_size(data, id);
  *count = std::abs(size) > 0.01 ? static_cast<int>(1 / size) : 0;
  return VORNIX_OK;
}

vornix_status boundary_layers(int32_t id, int32_t* layers, double* size_along, double* first_height, double* growth,
                              void* data) {
  point_count(id, layers, data);
  *size_along = size_for(data, id + 1);
  *first_height = size_for(data, id) / 8;
  *growth = 1 + relative_size(data, id + 2);
  return VORNIX_OK;
}

vornix_status element_kind(int32_t face_id, int32_t* kind, void*) {
  *kind = face_id % 3;
  return VORNIX_OK;
}

// The size map keeps a pointer to `map` as its callback data, so the draft must neither move nor
// die while the library can still call back.
vornix_sizemap* make_size_map(vornix_cad* cad, size_map_draft& map) {
  // The cast erases the signature, so the compiler cannot catch a callback paired with the wrong
  // type: each case below must name a function whose parameters fit its type.
  const auto made = [&](auto* function) {
    return vornix_sizemap_new(cad, map.type, reinterpret_cast<vornix_sizemap_fn>(function), &map);
  };
  switch (map.type) {
    case VORNIX_SIZEMAP_POINT_SIZE:
      return made(key_size);
    case VORNIX_SIZEMAP_CURVE_SIZE:
      return made(curve_size);
    case VORNIX_SIZEMAP_FACE_SIZE:
      return made(face_size);
    case VORNIX_SIZEMAP_FACE_APPROXIMATION:
    case VORNIX_SIZEMAP_CURVE_APPROXIMATION:
      return made(approximation);
    case VORNIX_SIZEMAP_SPACE_SIZE:
      return made(space_size);
    case VORNIX_SIZEMAP_SPACE_METRIC:
      return made(space_metric);
    case VORNIX_SIZEMAP_CURVE_POINT_COUNT:
      return made(point_count);
    case VORNIX_SIZEMAP_CURVE_ANISOTROPY:
    case VORNIX_SIZEMAP_POINT_APPROXIMATION:
      return made(two_sizes);
    case VORNIX_SIZEMAP_BOUNDARY_LAYERS:
      return made(boundary_layers);
    case VORNIX_SIZEMAP_FACE_METRIC:
      return made(face_metric);
    case VORNIX_SIZEMAP_FACE_APPROXIMATION_RATIO:
      return made(approximation_ratio);
    default:
      return nullptr;
  }
}

// ---- Checking ----

std::string find_defect(const mesh_snapshot& mesh) {
  for (const vec3 p : mesh.points) {
    // One test covers three coordinates, since an infinity or NaN in any of them makes the sum
    // infinite or NaN.
    if (!std::isfinite(p.x + p.y + p.z)) return "a vertex is not finite";
  }
  for (const auto& [list, name] : {std::pair{&mesh.edges, "an edge"}, {&mesh.elements, "an element"}}) {
    for (const mesh_element& element : *list) {
      std::set<int> nodes(element.corners.begin(), element.corners.end());
      // Compared before the extra nodes join the set, so only repeated corners count. Corners 4,
      // 7, 4 leave two nodes out of three.
      if (nodes.size() < element.corners.size()) return name + std::string(" repeats a corner");
      nodes.insert(element.extra.begin(), element.extra.end());
      // The set is sorted, so its first and last nodes bound all the others. Vertex numbers count
      // from one.
      if (*nodes.begin() < 1 || *nodes.rbegin() > std::ssize(mesh.points))
        return name + std::string(" names a vertex that does not exist");
    }
  }
  return {};
}

// The answers are not judged: the queries must only survive.
void query_locations(vornix_kelvra_session* session, const mesh_snapshot& mesh) {
  int32_t uid = 0, flag = 0, patch = 0;
  double a[6], b[2], c[2], d[2];
  for (int v = 1; v <= std::ssize(mesh.points); ++v) {
    vornix_kelvra_get_vertex_location_on_vertex(session, v, 1, &uid, &flag);
    vornix_kelvra_get_vertex_location_on_edge(session, v, 1, &uid, a, &flag);
    vornix_kelvra_get_vertex_location_on_wire(session, v, 1, &uid, a, &flag);
    vornix_kelvra_get_vertex_location_on_face(session, v, 1, &uid, a, &flag);
    vornix_kelvra_get_vertex_size_aniso(session, v, a);
  }
  vornix_cad_edge *original = nullptr, *meshed = nullptr;
  for (int e = 1; e <= std::ssize(mesh.edges); ++e)
    vornix_kelvra_get_edge_location_on_edge_extended(session, e, 1, &uid, &original, &meshed, &patch, &flag, a, b);
  for (int e = 1; e <= std::ssize(mesh.elements); ++e) {
    vornix_kelvra_get_triangle_location_on_face(session, e, &flag, &uid, a, b, c);
    vornix_kelvra_get_quadrilateral_location_on_face(session, e, &flag, &uid, a, b, c, d);
  }
  vornix_sizemap* sizes = nullptr;
  vornix_kelvra_get_sizemap(session, &sizes);
}

// Whether the last value that the script gave the flag turns it on, read as the library reads it.
bool is_set(const model_draft& model, std::string_view name) {
  // Searching from the back finds the latest setting: `yes` followed by `no` reads as off. An
  // option that is absent, or whose value cannot be read, counts as off too.
  const auto last =
      std::find_if(model.options.rbegin(), model.options.rend(), [&](const auto& o) { return o.first == name; });
  bool on = false;
  return last != model.options.rend() && vx_read_option(last->second, on) == VX_OK && on;
}

// Without the host's topology the faces are joined again only by the repair of the 3D topology: otherwise they stay
// apart, as asked, and the surface of a closed input comes out open.
bool keeps_faces_joined(const model_draft& model) {
  return !is_set(model, "discard_input_topology") || is_set(model, "process_3d_topology");
}

// A plain success on an input known to be closed must hand out a closed surface, which a volume mesher can fill.
std::string find_opening(const mesh_snapshot& mesh) {
  const mesh_report report = measure(mesh);
  if (report.free_sides > 0)
    return "a closed input gave a surface with " + std::to_string(report.free_sides) + " free sides";
  if (report.nonmanifold_sides > 0)
    return "a closed input gave a surface with " + std::to_string(report.nonmanifold_sides) + " non-manifold sides";
  return {};
}

void check_result(vornix_kelvra_session* session, vornix_status status, bool closed_input, script_result& result) {
  result.status = status;
  // The status is always that of the latest run, but the first defect stands: later runs are then
  // neither inspected nor queried.
  if (!result.defect.empty()) return;
  // Errors are negative. A positive status goes on to the structural checks below, but is excused
  // from having to give a closed surface.
  if (status < VORNIX_OK) {
    if (result.reasons == 0) result.defect = "a failure without a message that says why";
    return;
  }
  vornix_mesh* lent = nullptr;
  if (vornix_kelvra_get_mesh(session, &lent) != VORNIX_OK) {
    result.defect = "success without a mesh";
    return;
  }
  const mesh_snapshot mesh = read_mesh(lent);
  result.elements = static_cast<int>(mesh.elements.size());
  result.defect = find_defect(mesh);
  if (result.defect.empty() && closed_input && status == VORNIX_OK) result.defect = find_opening(mesh);
  query_locations(session, mesh);
  // The mesh is only lent, so it goes back once the queries are done. The returns above happen
  // before a mesh was obtained.
  vornix_kelvra_regain_mesh(session, lent);
}

// ---- Running ----

struct message_log {
  std::mutex lock;
  script_result& result;
};

vornix_status record(vornix_message* message, void* data) {
  message_log& log = *static_cast<message_log*>(data);
  const char* text = nullptr;
  int32_t number = 0;
  vornix_message_get_text(message, &text);
  vornix_message_get_number(message, &number);
  // A script can raise the number of threads, so messages may arrive at the same time; the lock
  // covers both the text and the count.
  const std::lock_guard guard(log.lock);
  log.result.log += text;
  log.result.reasons += number < 0;
  return VORNIX_OK;
}

// The input mesh, when the script built one, takes the place of the CAD.
void give_inputs(vornix_kelvra_session* session, model_draft& model, const drafted_cad& input, vornix_mesh* mesh) {
  // The order matters: the defaults of run_script come first and the script's own settings after
  // them. A refused option is ignored.
  for (const auto& [name, value] : model.options) vornix_kelvra_set_param(session, name.c_str(), value.c_str());
  if (mesh) {
    vornix_kelvra_set_mesh(session, mesh);
  } else {
    input.dcad ? vornix_kelvra_set_dcad(session, input.dcad) : vornix_kelvra_set_cad(session, input.cad);
  }
  for (size_map_draft& map : model.size_maps) {
    // Must come before make_size_map, whose callbacks multiply by it.
    map.diagonal = distance(input.box.min, input.box.max);
    vornix_kelvra_set_sizemap(session, make_size_map(input.cad, map));
  }
  vornix_kelvra_set_element_generation_map(
      session, vornix_element_generation_map_new(input.cad, VORNIX_ELEMENT_GENERATION_PER_FACE, element_kind, nullptr));
}

}  // namespace

script_result run_script(std::string_view script) {
  script_result result;
  // The context holds a pointer to `log`, which refers to `result`. Declared in this order, both
  // are destroyed after the context.
  message_log log{.result = result};
  const vx_owned<vornix_context> context(vornix_context_new());
  vornix_context_set_banner(context.get(), VORNIX_BANNER_OFF);
  vornix_context_set_message_callback(context.get(), record, &log);

  model_draft model(context.get());
  // They keep runs short, and repeatable for the fuzzer.
  model.options = {{"physical_size_mode", "global"},
                   {"global_physical_size", "0.12r"},
                   {"min_size", "0.02r"},
                   {"max_number_of_threads", "1"}};
  // Appends to the defaults above, so a script can override them.
  read_script(model, std::string(script));
  const drafted_cad input(context.get(), model);
  const vx_owned<vornix_mesh> mesh(model.mesh.empty() ? nullptr : model.mesh.make(context.get(), model.stretch));
  // Settled once for all the runs below: the shape must be closed and the options must let its
  // faces stay joined.
  const bool closed = model.is_closed() && keeps_faces_joined(model);

  vornix_kelvra_session* session = vornix_kelvra_session_new(context.get());
  give_inputs(session, model, input, mesh.get());
  check_result(session, vornix_kelvra_compute_mesh(session), closed, result);
  // Only a session in updatable mode takes the map.
  if (!model.size_maps.empty() &&
      vornix_kelvra_update_sizemap(session, make_size_map(input.cad, model.size_maps.back())) == VORNIX_OK)
    check_result(session, vornix_kelvra_update_mesh(session), closed, result);
  if (model.computes_twice) check_result(session, vornix_kelvra_compute_mesh(session), closed, result);
  // Deleted by hand while the mesh, the CAD, the model and the context it was given are still
  // alive; those go at the end of the scope.
  vornix_kelvra_session_delete(session);
  return result;
}
