// Times whole runs through the public interface, and prints a Markdown table.
//
//   bench [WORD]                 the built-in cases, or those whose name holds the word
//   bench FILE SIZE [FILE SIZE]  CAD files at those sizes, on one thread and on four
//
// A case named "... remeshed" gives the mesher a surface mesh, made untimed by meshing a model first.
// Arguments of the form name=value are options of the mesher, set after those of each case. With --once a case is run
// once, as a profiler wants it; otherwise the best of a few runs counts.
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <exception>
#include <map>
#include <numbers>
#include <string>

#include "cad_files/cad_file.h"
#include "models/builtin_models.h"
#include "vornix/kelvra.h"

namespace {

using example::cad_builder;

constexpr int kRepeats = 3;

using option_list = std::vector<std::pair<std::string, std::string>>;

struct bench_case {
  std::string name;
  std::function<example::shared_cad(vornix_context*)> load;
  std::string size;
  option_list options;
  vornix_face_size_fn face_size = nullptr;
  std::string input_mesh_size;  // when not empty, the model is meshed at this size and the mesh is the input
  std::function<vornix_mesh*(vornix_context*)> input_mesh;  // or, when set, this mesh is the input
};

struct measure {
  int elements = 0;
  uint32_t digest = 0;
  double seconds = 0;
  double processor_seconds = 0;
  long peak_bytes = 0;
  double longest_unpolled = 0;  // seconds without a poll of the interrupt, from the start of a run to its end
};

// Times the stretches between the polls of the interrupt callback, which never asks to stop.
struct poll_clock {
  using clock = std::chrono::steady_clock;

  static vornix_status poll(int32_t* stop, void* self) {
    static_cast<poll_clock*>(self)->lap();
    *stop = 0;
    return VORNIX_OK;
  }
  void lap() {
    const clock::time_point now = clock::now();
    longest = std::max(longest, std::chrono::duration<double>(now - last).count());
    last = now;
  }

  clock::time_point last = clock::now();
  double longest = 0;
};

// ---- Cases ----

// The size at which about that many equilateral triangles cover an area.
std::string size_for(double area, double triangles) {
  return std::to_string(std::sqrt(4 * area / (std::sqrt(3.0) * triangles)));
}

auto analytic(std::function<void(cad_builder&)> build) {
  return [=](vornix_context* context) {
    const auto builder = std::make_shared<cad_builder>(context);
    build(*builder);
    return example::shared_cad(builder, builder->cad());
  };
}

// Unit squares that share their sides.
auto tiles(int columns, int rows) {
  return [=](cad_builder& builder) {
    for (double x = 0; x < columns; ++x) {
      for (double y = 0; y < rows; ++y) builder.polygon({{x, y, 0}, {x + 1, y, 0}, {x + 1, y + 1, 0}, {x, y + 1, 0}});
    }
  };
}

// One face with a round hole in each unit square.
auto sieve(int columns, int rows) {
  return [=](cad_builder& builder) {
    const double width = columns, height = rows;
    vornix_cad_face* plate = builder.polygon({{0, 0, 0}, {width, 0, 0}, {width, height, 0}, {0, height, 0}});
    for (double x = 0.5; x < width; ++x) {
      for (double y = 0.5; y < height; ++y) builder.round_hole(plate, {{x, y, 0}}, 0.25);
    }
  };
}

// The wires of a square lattice of unit steps, with no face.
auto lattice(int side) {
  return [=](cad_builder& builder) {
    for (double across = 0; across <= side; ++across) {
      for (double along = 0; along < side; ++along) {
        builder.line_wire({along, across, 0}, {along + 1, across, 0});
        builder.line_wire({across, along, 0}, {across, along + 1, 0});
      }
    }
  };
}

// Very fine around the middle of the unit square, and growing fast towards its sides.
vornix_status fine_spot(int32_t, const double uv[2], double* size, void*) {
  constexpr double kRadius = 0.02, kFinest = 1e-4, kSlope = 0.3;
  *size = kFinest + kSlope * std::max(0.0, std::hypot(uv[0] - 0.5, uv[1] - 0.5) - kRadius);
  return VORNIX_OK;
}

// A surface mesh of the model at that size, the caller's.
vornix_mesh* mesh_of(vornix_context* context, const bench_case& each) {
  const example::shared_cad cad = each.load(context);
  vornix_kelvra_session* session = vornix_kelvra_session_new(context);
  vornix_kelvra_set_param(session, "physical_size_mode", "global");
  vornix_kelvra_set_param(session, "global_physical_size", each.input_mesh_size.c_str());
  vornix_kelvra_set_cad(session, cad.get());
  vornix_mesh* mesh = nullptr;
  if (vornix_kelvra_compute_mesh(session) >= VORNIX_OK) vornix_kelvra_get_mesh(session, &mesh);
  if (mesh) vornix_kelvra_regain_mesh(session, mesh);
  return mesh;
}

// ---- Input meshes built here ----

using point = std::array<double, 3>;

point on_unit_sphere(point p) {
  const double length = std::hypot(p[0], p[1], p[2]);
  return {p[0] / length, p[1] / length, p[2] / length};
}

struct surface {
  std::vector<point> vertices;
  std::vector<std::array<int32_t, 3>> triangles;  // from 0
};

vornix_mesh* mesh_from(vornix_context* context, const surface& s) {
  vornix_mesh* mesh = vornix_mesh_new_in_memory(context);
  vornix_mesh_set_vertex_count(mesh, static_cast<int32_t>(s.vertices.size()));
  vornix_mesh_set_triangle_count(mesh, static_cast<int32_t>(s.triangles.size()));
  for (int32_t i = 0; const point& v : s.vertices) vornix_mesh_set_vertex_coordinates(mesh, ++i, v.data());
  for (int32_t i = 0; const auto& t : s.triangles) {
    const int32_t corners[3] = {t[0] + 1, t[1] + 1, t[2] + 1};
    vornix_mesh_set_triangle_vertices(mesh, ++i, corners);
  }
  return mesh;
}

// The unit sphere from an icosahedron whose triangles are split in four, `levels` times.
surface icosphere(int levels) {
  const double t = (1 + std::sqrt(5.0)) / 2;
  surface s;
  for (const point v : {point{-1, t, 0}, {1, t, 0}, {-1, -t, 0}, {1, -t, 0}, {0, -1, t}, {0, 1, t}, {0, -1, -t},
                        {0, 1, -t}, {t, 0, -1}, {t, 0, 1}, {-t, 0, -1}, {-t, 0, 1}})
    s.vertices.push_back(on_unit_sphere(v));
  s.triangles = {{0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11}, {1, 5, 9}, {5, 11, 4},
                 {11, 10, 2}, {10, 7, 6}, {7, 1, 8},   {3, 9, 4},  {3, 4, 2},   {3, 2, 6}, {3, 6, 8},
                 {3, 8, 9},  {4, 9, 5},  {2, 4, 11},  {6, 2, 10}, {8, 6, 7},   {9, 8, 1}};
  for (int level = 0; level < levels; ++level) {
    std::map<std::pair<int32_t, int32_t>, int32_t> middles;
    const auto middle = [&](int32_t a, int32_t b) {
      const auto [at, made] = middles.try_emplace({std::min(a, b), std::max(a, b)}, s.vertices.size());
      const point p = s.vertices[a], q = s.vertices[b];
      if (made) s.vertices.push_back(on_unit_sphere({p[0] + q[0], p[1] + q[1], p[2] + q[2]}));
      return at->second;
    };
    std::vector<std::array<int32_t, 3>> split;
    for (const auto [a, b, c] : s.triangles) {
      const int32_t ab = middle(a, b), bc = middle(b, c), ca = middle(c, a);
      split.insert(split.end(), {{a, ab, ca}, {b, bc, ab}, {c, ca, bc}, {ab, bc, ca}});
    }
    s.triangles = std::move(split);
  }
  return s;
}

// Takes out `count` triangles spread over the surface, no two of which share a vertex.
surface with_holes(surface s, int count) {
  std::vector<bool> used(s.vertices.size()), taken(s.triangles.size());
  const size_t stride = std::max<size_t>(1, s.triangles.size() / std::max(count, 1));
  for (size_t start = 0; start < stride && count > 0; ++start) {
    for (size_t i = start; i < s.triangles.size() && count > 0; i += stride) {
      const auto& corners = s.triangles[i];
      if (std::any_of(corners.begin(), corners.end(), [&](int32_t v) { return used[v]; })) continue;
      for (const int32_t v : corners) used[v] = true;
      taken[i] = true;
      --count;
    }
  }
  std::erase_if(s.triangles, [&, i = size_t{0}](const auto&) mutable { return taken[i++]; });
  return s;
}

// The first `count` triangles of the surface, each with three vertices of its own, as an export that does not weld
// writes them: no triangle shares a side with another.
surface unwelded(const surface& s, size_t count) {
  surface soup;
  for (size_t i = 0; i < std::min(count, s.triangles.size()); ++i) {
    for (const int32_t v : s.triangles[i]) soup.vertices.push_back(s.vertices[v]);
    const int32_t first = static_cast<int32_t>(soup.vertices.size()) - 3;
    soup.triangles.push_back({first, first + 1, first + 2});
  }
  return soup;
}

// A sphere of about `count` triangles in rings from pole to pole, twice as many around as along.
surface uv_sphere(int count) {
  const int rows = std::max(2, static_cast<int>(std::lround(std::sqrt(count / 4.0)))), columns = 2 * rows;
  surface s;
  s.vertices.push_back({0, 0, -1});
  for (int i = 1; i < rows; ++i) {
    const double polar = std::numbers::pi * i / rows;
    for (int j = 0; j < columns; ++j) {
      const double azimuth = 2 * std::numbers::pi * j / columns;
      s.vertices.push_back({std::sin(polar) * std::cos(azimuth), std::sin(polar) * std::sin(azimuth), -std::cos(polar)});
    }
  }
  s.vertices.push_back({0, 0, 1});
  const auto at = [&](int ring, int j) { return 1 + (ring - 1) * columns + j % columns; };
  const int north = static_cast<int>(s.vertices.size()) - 1;
  for (int j = 0; j < columns; ++j) {
    s.triangles.push_back({0, at(1, j + 1), at(1, j)});
    s.triangles.push_back({north, at(rows - 1, j), at(rows - 1, j + 1)});
    for (int ring = 1; ring + 1 < rows; ++ring) {
      s.triangles.push_back({at(ring, j), at(ring, j + 1), at(ring + 1, j + 1)});
      s.triangles.push_back({at(ring, j), at(ring + 1, j + 1), at(ring + 1, j)});
    }
  }
  return s;
}

bench_case generated(std::string name, std::function<surface()> make) {
  bench_case c{std::move(name), nullptr, "0.05r"};
  c.input_mesh = [=](vornix_context* context) { return mesh_from(context, make()); };
  return c;
}

std::vector<bench_case> builtin_cases() {
  std::vector<bench_case> cases;
  for (const example::builtin_model& model : example::builtin_models()) {
    cases.push_back({model.name, analytic(model.build), size_for(model.area, 1e5)});
  }
  const option_list local_sizes = {{"physical_size_mode", "local"}, {"min_size", "1e-6"}};
  const auto ring = analytic([](cad_builder& builder) { builder.torus({}, 2, 0.7); });
  cases.insert(cases.end(),
               {{"one face, coarse", analytic(tiles(1, 1)), size_for(1, 2e4)},
                {"one face, fine", analytic(tiles(1, 1)), size_for(1, 1e6)},
                {"25 faces, coarse", analytic(tiles(5, 5)), size_for(25, 2e4)},
                {"25 faces, fine", analytic(tiles(5, 5)), size_for(25, 1e6)},
                {"25 faces, 4 threads", analytic(tiles(5, 5)), size_for(25, 1e6), {{"max_number_of_threads", "4"}}},
                {"25 faces, fine, surface proximity",
                 analytic(tiles(5, 5)),
                 size_for(25, 1e6),
                 {{"use_surface_proximity", "yes"}}},
                {"100 small faces", analytic(tiles(10, 10)), "0.2"},
                {"5000 small faces", analytic(tiles(100, 50)), "0.2"},
                {"100 holes", analytic(sieve(10, 10)), "0.15"},
                {"1000 holes", analytic(sieve(40, 25)), "0.15"},
                {"fine spot, coarse boundary", analytic(tiles(1, 1)), "0.2", local_sizes, fine_spot},
                {"840 wires", analytic(lattice(20)), "0.1"},
                {"20200 wires", analytic(lattice(100)), "0.1"},
                {"ring, gradation", ring, "0.025", {{"geometric_size_mode", "global"}, {"gradation", "1.3"}}},
                {"ring, anisotropic",
                 ring,
                 "0.025",
                 {{"geometric_size_mode", "global"}, {"gradation", "1.3"}, {"metric", "anisotropic"}}},
                {"ring, mostly quadrilaterals", ring, "0.025", {{"element_generation", "quad_dominant"}}},
                {"ring, only quadrilaterals", ring, "0.025", {{"element_generation", "full_quad"}}},
                {"ring, second order", ring, "0.025", {{"element_order", "quadratic"}}}});
  // The torus's area is 12 pi^2: 200,000 triangles in, about 100,000 out.
  const double torus_area = 12 * std::numbers::pi * std::numbers::pi;
  const auto torus = analytic([](cad_builder& builder) { builder.torus({}, 3, 1); });
  bench_case remeshed{"torus mesh of 200000 triangles, remeshed", torus, size_for(torus_area, 1e5)};
  remeshed.input_mesh_size = size_for(torus_area, 2e5);
  cases.push_back(remeshed);
  remeshed.name = "torus mesh of 200000 triangles, remeshed, 4 threads";
  remeshed.options = {{"max_number_of_threads", "4"}};
  cases.push_back(remeshed);
  // The growth of the flat patches of an input mesh cuts it wherever a patch cannot take a face, at every hole here.
  for (const int holes : {0, 2048}) {
    cases.push_back(generated("sphere mesh of 20480 triangles with " + std::to_string(holes) + " holes, remeshed",
                              [=] { return with_holes(icosphere(5), holes); }));
  }
  for (const int triangles : {20000, 200000}) {
    cases.push_back(generated("sphere mesh of " + std::to_string(triangles) + " triangles in rings, remeshed",
                              [=] { return uv_sphere(triangles); }));
  }
  // Each triangle is a face of its own, bounded by three lines: its bytes an element are those of a triangle.
  cases.push_back(generated("unwelded sphere mesh of 100000 triangles, remeshed",
                            [] { return unwelded(icosphere(7), 100000); }));
  return cases;
}

std::vector<bench_case> file_cases(const std::vector<std::string>& paths_and_sizes) {
  std::vector<bench_case> cases;
  for (size_t i = 0; i + 1 < paths_and_sizes.size(); i += 2) {
    const std::string path = paths_and_sizes[i], size = paths_and_sizes[i + 1], name = path.substr(path.rfind('/') + 1);
    const auto load = [=](vornix_context* context) { return example::read_cad_file(context, path); };
    cases.push_back({name, load, size});
    cases.push_back({name + ", 4 threads", load, size, {{"max_number_of_threads", "4"}}});
  }
  return cases;
}

// ---- Measuring ----

// Counts the triangles and quadrilaterals, or the edges where there are none, and digests coordinates and connectivity.
void describe(const vornix_mesh* mesh, measure& result) {
  result.digest = 2166136261u;
  const auto digest_all = [&](auto get_count, auto get_item, auto item) {
    int32_t count = 0;
    get_count(mesh, &count);
    for (int32_t i = 1; i <= count; ++i) {
      get_item(mesh, i, item.data());
      for (const std::byte byte : std::as_bytes(std::span(item)))
        result.digest = (result.digest ^ std::to_integer<uint32_t>(byte)) * 16777619u;
    }
    return count;
  };
  digest_all(vornix_mesh_get_vertex_count, vornix_mesh_get_vertex_coordinates, std::array<double, 3>{});
  const int edges = digest_all(vornix_mesh_get_edge_count, vornix_mesh_get_edge_vertices, std::array<int32_t, 2>{});
  result.elements =
      digest_all(vornix_mesh_get_triangle_count, vornix_mesh_get_triangle_vertices, std::array<int32_t, 3>{});
  result.elements +=
      digest_all(vornix_mesh_get_quadrangle_count, vornix_mesh_get_quadrangle_vertices, std::array<int32_t, 4>{});
  if (result.elements == 0) result.elements = edges;
}

// Frees nothing: its process ends with it.
measure run(const bench_case& each) {
  vornix_context* context = vornix_context_new();
  poll_clock polls;
  vornix_context_set_interrupt_callback(context, poll_clock::poll, &polls);
  vornix_mesh* input_mesh = each.input_mesh          ? each.input_mesh(context)
                            : each.input_mesh_size.empty() ? nullptr
                                                           : mesh_of(context, each);
  const example::shared_cad cad = input_mesh ? nullptr : each.load(context);
  vornix_kelvra_session* session = vornix_kelvra_session_new(context);
  vornix_kelvra_set_param(session, "physical_size_mode", "global");
  vornix_kelvra_set_param(session, "global_physical_size", each.size.c_str());
  vornix_kelvra_set_param(session, "max_number_of_threads", "1");
  for (const auto& [name, value] : each.options) {
    if (vornix_kelvra_set_param(session, name.c_str(), value.c_str()) != VORNIX_OK) return {};
  }
  if (input_mesh) {
    vornix_kelvra_set_mesh(session, input_mesh);
  } else {
    vornix_kelvra_set_cad(session, cad.get());
  }
  if (each.face_size) vornix_kelvra_set_sizemap_iso_cad_face(session, each.face_size, nullptr);

  measure result;
  const auto start = std::chrono::steady_clock::now();
  const std::clock_t processor_start = std::clock();
  polls.last = poll_clock::clock::now();
  const vornix_status status = vornix_kelvra_compute_mesh(session);
  polls.lap();
  result.longest_unpolled = polls.longest;
  result.processor_seconds = static_cast<double>(std::clock() - processor_start) / CLOCKS_PER_SEC;
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  vornix_mesh* mesh = nullptr;
  if (status >= VORNIX_OK && vornix_kelvra_get_mesh(session, &mesh) == VORNIX_OK) describe(mesh, result);
  return result;
}

// Each run has a process of its own, which gives it a fresh heap and its own peak of memory.
measure run_apart(const bench_case& each) {
  void* page = mmap(nullptr, sizeof(measure), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (page == MAP_FAILED) return {};
  const pid_t child = fork();
  if (child == 0) {
    try {
      *static_cast<measure*>(page) = run(each);
    } catch (const std::exception& failure) {
      std::fprintf(stderr, "%s: %s\n", each.name.c_str(), failure.what());
      _exit(1);
    }
    _exit(0);
  }
  rusage usage{};
  wait4(child, nullptr, 0, &usage);
  measure result = *static_cast<measure*>(page);
  result.peak_bytes = usage.ru_maxrss * 1024;
  munmap(page, sizeof(measure));
  return result;
}

bool report(const bench_case& each, int repeats) {
  measure best;
  for (int i = 0; i < repeats; ++i) {
    const measure result = run_apart(each);
    if (result.elements == 0) {
      std::printf("| %s | failed |\n", each.name.c_str());
      return false;
    }
    if (i == 0 || result.seconds < best.seconds) best = result;
  }
  std::printf("| %s | %d | %.3f | %.3f | %.0f | %ld | %.3f | %08x |\n", each.name.c_str(), best.elements, best.seconds,
              best.processor_seconds, best.elements / best.seconds, best.peak_bytes / best.elements,
              best.longest_unpolled, best.digest);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int repeats = kRepeats;
  option_list options;
  std::vector<std::string> words;
  for (const std::string argument : std::span(argv + 1, argv + argc)) {
    if (argument == "--once") {
      repeats = 1;
    } else if (const size_t equals = argument.find('='); equals != std::string::npos) {
      options.emplace_back(argument.substr(0, equals), argument.substr(equals + 1));
    } else {
      words.push_back(argument);
    }
  }

  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::puts(
      "| case | elements | seconds | processor seconds | elements a second | peak bytes an element | longest seconds "
      "without a poll | digest |");
  std::puts("|---|--:|--:|--:|--:|--:|--:|---|");
  bool all_ran = true;
  for (bench_case& each : words.size() > 1 ? file_cases(words) : builtin_cases()) {
    if (words.size() == 1 && each.name.find(words[0]) == std::string::npos) continue;
    each.options.insert(each.options.end(), options.begin(), options.end());
    all_ran = report(each, repeats) && all_ran;
  }
  return all_ran ? 0 : 1;
}
