// A small host of the library: meshes a built-in model or a CAD file. It uses the public headers only.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "cad_files/cad_file.h"
#include "mesh/console.h"
#include "mesh/mesh_file.h"
#include "mesh/output_file.h"
#include "mesh/suggestions.h"
#include "models/builtin_models.h"
#include "vornix/kelvra.h"

namespace {

enum exit_code { kSuccess = 0, kFailure = 1, kBadUsage = 2, kInterrupted = 128 + SIGINT };

// ---- Command line ----

struct command_line {
  bool help = false;
  bool with_sketches = false;
  std::string model;
  std::string output;
  std::vector<std::pair<std::string, std::string>> options;
};

void print_help() {
  std::puts(
      "Usage: mesh MODEL [-o FILE.mesh] [--sketches] [name=value ...]\n\n"
      "Meshes the surface of MODEL: a .step, .stp, .iges, .igs, .brep or .rle file, a surface mesh in a\n"
      ".mesh file, which is remeshed, or one of");
  for (const example::builtin_model& model : example::builtin_models())
    std::printf("  %-12s%s\n", model.name, model.description);
  std::puts(
      "\n"
      "  -o FILE.mesh  write the mesh there, in the ASCII .mesh format, the only one written; a file\n"
      "                that exists is replaced once the whole mesh is written. Without -o, nothing is\n"
      "  --sketches    also mesh, as wires, the sketch curves of a STEP file (its curve sets and\n"
      "                wireframe representations, which bound no face); they are left out by default\n"
      "  name=value    set an option of the mesher (docs/options.md)\n\n"
      "On a terminal the progress is shown. verbose=0 hides it, and verbose=1 to 10 also show what the\n"
      "CAD repair and the mesher do, more at each level (docs/messages.md).\n\n"
      "The size is global_physical_size: a length, or with r a factor of the diagonal of the model's box\n"
      "(0.01r by default). max_size only bounds it.\n\n"
      "  mesh plate global_physical_size=0.02r -o plate.mesh\n"
      "      edges of about 0.13, as the plate's diagonal is 6.34\n"
      "  mesh cylinder physical_size_mode=global global_physical_size=0.1r geometric_size_mode=global\n"
      "      edges of about 0.35 on the flat ends, and shorter round the curved side; with\n"
      "      geometric_size_mode alone, the curvature sizes the mesh up to max_size (0.2r)\n\n"
      "The faces of an IGES file are sewn (process_3d_topology=yes) and turned alike where they meet,\n"
      "unless use_dravel=no or process_topology=0 leave out the CAD repair, which sews. A mesh with sides\n"
      "that bound one element only is said to be open, at every verbosity.\n\n"
      "After the meshing, \"status=S vertices=N triangles=N quads=N seconds=T\" is printed, T being the\n"
      "seconds of the meshing alone. Status 0 is success and 1 a mesh with warnings; with any other, or\n"
      "when the mesh cannot be written, a last line starting with \"mesh:\" says why and the exit code\n"
      "is not 0. Ctrl-C stops the run: the mesher at its next check, anything else at once, and a\n"
      "second Ctrl-C at once too. The file that -o names is then left as it was.");
}

constexpr std::string_view kFlags[] = {"--help", "-h", "--sketches", "-o"};

// What to add to the complaint about a name that is not known.
std::string suggestion(std::string_view name, std::span<const std::string_view> known) {
  const std::string_view nearest = example::nearest_name(name, known);
  return nearest.empty() || nearest == name ? "" : "; did you mean " + std::string(nearest) + "?";
}

// Where an argument sets an option, the length of its name; 0 for any other argument. An option may come before the
// model; a file name has a dot or a slash before any '=' in it.
size_t option_name_length(std::string_view argument) {
  const size_t equals = argument.find('=');
  if (equals == std::string_view::npos) return 0;
  if (equals == 0) throw std::invalid_argument("no option name before '=' in " + std::string(argument));
  const std::string_view name = argument.substr(0, equals);
  const bool is_word = std::ranges::all_of(name, [](unsigned char c) { return std::isalnum(c) || c == '_'; });
  return is_word ? equals : 0;
}

command_line parse(const std::vector<std::string>& arguments) {
  command_line command;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--help" || argument == "-h") {
      command.help = true;
    } else if (argument == "--sketches") {
      command.with_sketches = true;
    } else if (argument == "-o") {
      if (++i == arguments.size()) throw std::invalid_argument("-o needs a file name");
      if (!command.output.empty())
        throw std::invalid_argument("-o given twice, for " + command.output + " and " + arguments[i]);
      command.output = arguments[i];
    } else if (const size_t name_length = option_name_length(argument); name_length > 0) {
      command.options.emplace_back(argument.substr(0, name_length), argument.substr(name_length + 1));
    } else if (command.model.empty() && !argument.starts_with('-')) {
      command.model = argument;
    } else {
      throw std::invalid_argument("unexpected argument " + argument + suggestion(argument, kFlags));
    }
  }
  if (command.model.empty() && !command.help) throw std::invalid_argument("no model given");
  return command;
}

// ---- Callbacks ----

std::atomic<bool> interrupted = false;
std::atomic<bool> meshing = false;  // while the mesher asks whether to stop

// Ends the program at once, with the signal, leaving no unfinished output behind.
void end_now(int signal) {
  example::remove_unfinished_output();
  if (signal == SIGINT) {
    constexpr std::string_view kSaid = "\nmesh: interrupted\n";
    [[maybe_unused]] const ssize_t ignored = write(STDERR_FILENO, kSaid.data(), kSaid.size());
  }
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

// A Ctrl-C during the meshing asks the mesher to stop; at any other time, or a second time, it ends the program. Once
// the mesh is written in place the run has succeeded, and the clean-up that follows finishes it.
void on_interrupt_signal(int signal) {
  if (example::output_in_place()) return;
  if (!meshing || interrupted) return end_now(signal);
  interrupted = true;
}

vornix_status poll_interrupt(int32_t* stop, void*) {
  *stop = interrupted;
  return VORNIX_OK;
}

// ---- The run ----

template <class T>
auto own(T* handle, void (*destroy)(T*)) {
  if (!handle) throw std::runtime_error("out of memory");
  return std::unique_ptr<T, void (*)(T*)>(handle, destroy);
}

void require(vornix_status status, const std::string& complaint) {
  if (status != VORNIX_OK) throw std::runtime_error(complaint);
}

// Reading a large file takes a while, and is not part of the meshing seconds.
template <class Read>
auto read_timed(example::console& output, const std::string& path, Read read) {
  output.say("Reading " + path + "... ");
  const auto start = std::chrono::steady_clock::now();
  auto model = read();
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.3f s\n", elapsed.count());
  output.say(seconds);
  return model;
}

example::shared_cad read_file(vornix_context* context, const command_line& command, example::console& output) {
  example::cad_file_summary summary;
  example::shared_cad cad = read_timed(output, command.model, [&] {
    return example::read_cad_file(context, command.model, {command.with_sketches}, &summary);
  });
  if (summary.faces_not_oriented > 0) {
    output.say("Warning: " + std::to_string(summary.faces_not_oriented) +
               " face(s) could not be turned as their neighbours; the mesh may be misoriented there\n");
  }
  if (summary.sketch_curves_left_out > 0) {
    output.say(std::to_string(summary.sketch_curves_left_out) +
               " sketch curve(s) left out; --sketches meshes them as wires\n");
  }
  return cad;
}

example::shared_cad load_model(vornix_context* context, const command_line& command, example::console& output) {
  const std::string& name = command.model;
  const example::builtin_model* builtin = example::find_builtin_model(name);
  if (!builtin) return read_file(context, command, output);
  const auto builder = std::make_shared<example::cad_builder>(context);
  builtin->build(*builder);
  return example::shared_cad(builder, builder->cad());
}

void print_summary(vornix_status status, const vornix_mesh* mesh, double seconds) {
  int32_t vertices = 0, triangles = 0, quadrangles = 0;
  if (mesh) {
    vornix_mesh_get_vertex_count(mesh, &vertices);
    vornix_mesh_get_triangle_count(mesh, &triangles);
    vornix_mesh_get_quadrangle_count(mesh, &quadrangles);
  }
  std::printf("status=%d vertices=%d triangles=%d quads=%d seconds=%.3f\n", status, vertices, triangles, quadrangles,
              seconds);
  std::fflush(stdout);
}

bool is_given(const command_line& command, std::initializer_list<std::string_view> names) {
  return std::ranges::any_of(command.options,
                             [&](const auto& option) { return std::ranges::find(names, option.first) != names.end(); });
}

bool is_given_off(const command_line& command, std::string_view name) {
  return std::ranges::any_of(command.options, [&](const auto& option) {
    return option.first == name && (option.second == "no" || option.second == "0" || option.second == "false");
  });
}

// The faces of an IGES file share no edges: without sewing by distance, the mesh would have a gap along every curve.
bool is_iges(const command_line& command) {
  const size_t dot = command.model.rfind('.');
  std::string extension = dot == std::string::npos ? "" : command.model.substr(dot + 1);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension == "igs" || extension == "iges";
}

// A whole number of which only the lowest bit counts, given as one that is even.
bool is_given_even(const command_line& command, std::string_view name) {
  return std::ranges::any_of(command.options, [&](const auto& option) {
    const std::string& text = option.second;
    long value = 1;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return option.first == name && error == std::errc() && end == text.data() + text.size() && value % 2 == 0;
  });
}

// Only the CAD repair sews, and only when it runs its repairs.
bool repairs(const command_line& command) {
  return !is_given_off(command, "use_dravel") && !is_given_even(command, "process_topology");
}

// Whether the CAD repair sews by geometry: as asked, or for an IGES file unless asked not to.
bool sews(const command_line& command) {
  if (!repairs(command) || is_given_off(command, "process_3d_topology")) return false;
  return is_given(command, {"process_3d_topology"}) || is_iges(command);
}

void sew_iges(vornix_kelvra_session* session, const command_line& command, example::console& output) {
  if (!is_iges(command) || is_given(command, {"process_3d_topology"})) return;
  if (!repairs(command)) {
    output.say("The faces of an IGES file share no edges, and without the CAD repair nothing sews them: the mesh will "
               "be open along them.\n");
    return;
  }
  output.say("The faces of an IGES file share no edges: sewing them (process_3d_topology=yes).\n");
  require(vornix_kelvra_set_param(session, "process_3d_topology", "yes"), "cannot sew the model");
}

// The sides of elements that no other element shares. Each side is a key of its two vertices, smaller first; sorted,
// the keys of a shared side stand together.
int count_free_sides(const vornix_mesh* mesh) {
  std::vector<uint64_t> sides;
  const auto add = [&](std::span<const int32_t> corners) {
    for (size_t k = 0; k < corners.size(); ++k) {
      const auto [low, high] = std::minmax(corners[k], corners[(k + 1) % corners.size()]);
      sides.push_back(uint64_t(uint32_t(low)) << 32 | uint32_t(high));
    }
  };
  int32_t triangles = 0, quadrangles = 0;
  vornix_mesh_get_triangle_count(mesh, &triangles);
  vornix_mesh_get_quadrangle_count(mesh, &quadrangles);
  sides.reserve(3 * size_t(triangles) + 4 * size_t(quadrangles));
  for (int32_t t = 1; t <= triangles; ++t) {
    int32_t corners[3] = {};
    if (vornix_mesh_get_triangle_vertices(mesh, t, corners) == VORNIX_OK) add(corners);
  }
  for (int32_t q = 1; q <= quadrangles; ++q) {
    int32_t corners[4] = {};
    if (vornix_mesh_get_quadrangle_vertices(mesh, q, corners) == VORNIX_OK) add(corners);
  }
  std::ranges::sort(sides);
  int free_sides = 0;
  for (size_t first = 0, next = 0; first < sides.size(); first = next) {
    while (next < sides.size() && sides[next] == sides[first]) ++next;
    if (next - first == 1) ++free_sides;
  }
  return free_sides;
}

// A volume mesher needs a closed surface; a mesh with free sides is told at every verbosity, with the remedy.
void say_if_open(const vornix_mesh* mesh, const command_line& command, example::console& output) {
  const int free_sides = count_free_sides(mesh);
  if (free_sides == 0) return;
  std::string remedy;
  if (sews(command)) {
    remedy = "; if faces should meet there, they are further apart than sewing_tolerance";
  } else if (repairs(command)) {
    remedy = "; if faces should meet there, process_3d_topology=yes sews them";
  }
  output.say("Warning: the mesh is open: " + std::to_string(free_sides) + " sides bound one element only" + remedy +
             "\n");
}

void set_options(vornix_kelvra_session* session, const command_line& command, const example::console& output) {
  // The mesher's progress without the texts of the higher levels, until the user asks for another level.
  constexpr const char* kProgressAlone = "-2";
  if (output.on_terminal() && !is_given(command, {"verbose", "verb"}))
    require(vornix_kelvra_set_param(session, "verbose", kProgressAlone), "cannot show the progress");
  for (const auto& [name, value] : command.options) {
    require(
        vornix_kelvra_set_param(session, name.c_str(), value.c_str()),
        "unknown option or bad value: " + name + "=" + value + suggestion(name, example::documented_option_names()));
  }
}

void run(const command_line& command) {
  std::signal(SIGINT, on_interrupt_signal);
  // A kill, a closed terminal or a reader of the output that has gone end the run as well.
  for (const int signal : {SIGTERM, SIGHUP, SIGPIPE}) std::signal(signal, end_now);
  example::console output(interrupted);
  // Claimed first, so that an output that cannot be written is refused before the work.
  std::optional<example::output_file> file;
  if (command.output.empty()) {
    output.say("No -o FILE given: the mesh will not be written.\n");
  } else {
    file.emplace(command.output);
  }
  const auto context = own(vornix_context_new(), vornix_context_delete);
  vornix_context_set_banner(context.get(), VORNIX_BANNER_OFF);
  vornix_context_set_message_callback(context.get(), example::console::receive, &output);
  vornix_context_set_interrupt_callback(context.get(), poll_interrupt, nullptr);

  // The input mesh outlives the session, which only borrows it.
  const bool remeshing = example::is_mesh_file(command.model);
  std::unique_ptr<vornix_mesh, void (*)(vornix_mesh*)> input(nullptr, vornix_mesh_delete);
  if (remeshing) {
    input.reset(
        read_timed(output, command.model, [&] { return example::read_mesh_file(context.get(), command.model); }));
  }
  const example::shared_cad cad = remeshing ? example::shared_cad() : load_model(context.get(), command, output);
  const auto session = own(vornix_kelvra_session_new(context.get()), vornix_kelvra_session_delete);
  set_options(session.get(), command, output);
  if (remeshing) {
    require(vornix_kelvra_set_mesh(session.get(), input.get()), "the mesher refused the mesh");
  } else {
    sew_iges(session.get(), command, output);
    require(vornix_kelvra_set_cad(session.get(), cad.get()), "the mesher refused the model");
  }

  const auto start = std::chrono::steady_clock::now();
  meshing = true;
  const vornix_status status = vornix_kelvra_compute_mesh(session.get());
  meshing = false;
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;

  vornix_mesh* mesh = nullptr;
  if (status == VORNIX_OK || status == VORNIX_WARNING) vornix_kelvra_get_mesh(session.get(), &mesh);
  if (mesh) say_if_open(mesh, command, output);
  output.finish();
  print_summary(status, mesh, elapsed.count());
  if (!mesh)
    throw std::runtime_error(interrupted ? "interrupted" : "meshing failed with status " + std::to_string(status));
  if (file) file->write(mesh);
  vornix_kelvra_regain_mesh(session.get(), mesh);
}

}  // namespace

int main(int argc, char** argv) try {
  const command_line command = parse({argv + 1, argv + argc});
  command.help ? print_help() : run(command);
  return kSuccess;
} catch (const std::invalid_argument& error) {
  std::fprintf(stderr, "mesh: %s (see --help)\n", error.what());
  return kBadUsage;
} catch (const std::exception& error) {
  if (interrupted) std::signal(SIGINT, SIG_IGN);  // this line says it, once
  std::fprintf(stderr, "mesh: %s\n", error.what());
  return interrupted ? kInterrupted : kFailure;
}
