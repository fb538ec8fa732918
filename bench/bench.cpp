// Times whole runs through the public interface, and prints a Markdown table.
//
//   bench [WORD]                 the built-in cases, or those whose name holds the word
//   bench FILE SIZE [FILE SIZE]  CAD files at those sizes, on one thread and on four
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "cad_files/cad_file.h"
#include "models/builtin_models.h"
#include "vornix/kelvra.h"

namespace {

using example::cad_builder;

constexpr int kRepeats = 3;

struct timing {
  int triangles = 0;
  double seconds = 0;
};

// Builds a model on the context and meshes it.
using bench_run = std::function<timing(vornix_context*)>;

struct bench_case {
  std::string name;
  bench_run run;
};

timing mesh(vornix_context* context, vornix_cad* cad, const std::string& size, int threads) {
  vornix_kelvra_session* session = vornix_kelvra_session_new(context);
  vornix_kelvra_set_param(session, "physical_size_mode", "global");
  vornix_kelvra_set_param(session, "global_physical_size", size.c_str());
  vornix_kelvra_set_param(session, "max_number_of_threads", std::to_string(threads).c_str());
  vornix_kelvra_set_cad(session, cad);

  const auto start = std::chrono::steady_clock::now();
  const vornix_status status = vornix_kelvra_compute_mesh(session);
  timing result{0, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()};
  vornix_mesh* result_mesh = nullptr;
  if (status >= VORNIX_OK && vornix_kelvra_get_mesh(session, &result_mesh) == VORNIX_OK) {
    vornix_mesh_get_triangle_count(result_mesh, &result.triangles);
  }
  vornix_kelvra_session_delete(session);
  return result;
}

// The size at which about that many equilateral triangles cover an area.
double size_for(double area, double triangles) { return std::sqrt(4 * area / (std::sqrt(3.0) * triangles)); }

bench_run analytic(std::function<void(cad_builder&)> build, double size, int threads = 1) {
  return [=](vornix_context* context) {
    cad_builder builder(context);
    build(builder);
    return mesh(context, builder.cad(), std::to_string(size), threads);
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

std::vector<bench_case> builtin_cases() {
  std::vector<bench_case> cases;
  for (const example::builtin_model& model : example::builtin_models()) {
    cases.push_back({model.name, analytic(model.build, size_for(model.area, 1e5))});
  }
  cases.insert(cases.end(), {{"one face, coarse", analytic(tiles(1, 1), size_for(1, 2e4))},
                             {"one face, fine", analytic(tiles(1, 1), size_for(1, 1e6))},
                             {"25 faces, coarse", analytic(tiles(5, 5), size_for(25, 2e4))},
                             {"25 faces, fine", analytic(tiles(5, 5), size_for(25, 1e6))},
                             {"25 faces, fine, 4 threads", analytic(tiles(5, 5), size_for(25, 1e6), 4)},
                             {"100 small faces", analytic(tiles(10, 10), 0.2)},
                             {"5000 small faces", analytic(tiles(100, 50), 0.2)},
                             {"100 holes", analytic(sieve(10, 10), 0.15)},
                             {"1000 holes", analytic(sieve(40, 25), 0.15)}});
  return cases;
}

std::vector<bench_case> file_cases(std::span<char*> arguments) {
  std::vector<bench_case> cases;
  for (size_t i = 0; i + 1 < arguments.size(); i += 2) {
    const std::string path = arguments[i], size = arguments[i + 1], name = path.substr(path.rfind('/') + 1);
    for (const int threads : {1, 4}) {
      cases.push_back({threads == 1 ? name : name + ", 4 threads", [=](vornix_context* context) {
                         const example::shared_cad cad = example::read_cad_file(context, path);
                         return mesh(context, cad.get(), size, threads);
                       }});
    }
  }
  return cases;
}

// Each run has a process of its own, which gives it a fresh heap and its own peak of memory.
timing run_apart(const bench_run& run, long& peak_bytes) {
  void* page = mmap(nullptr, sizeof(timing), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (page == MAP_FAILED) return {};
  const pid_t child = fork();
  if (child == 0) {
    *static_cast<timing*>(page) = run(vornix_context_new());
    _exit(0);
  }
  rusage usage{};
  wait4(child, nullptr, 0, &usage);
  peak_bytes = usage.ru_maxrss * 1024;
  const timing result = *static_cast<timing*>(page);
  munmap(page, sizeof(timing));
  return result;
}

bool report(const bench_case& each) {
  long peak_bytes = 0;
  timing best = run_apart(each.run, peak_bytes);
  if (best.triangles == 0) {
    std::printf("| %s | failed |\n", each.name.c_str());
    return false;
  }
  for (int i = 1; i < kRepeats; ++i) best.seconds = std::min(best.seconds, run_apart(each.run, peak_bytes).seconds);
  std::printf("| %s | %d | %.3f | %.0f | %ld |\n", each.name.c_str(), best.triangles, best.seconds,
              best.triangles / best.seconds, peak_bytes / best.triangles);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::span arguments(argv + 1, argv + argc);
  const std::string word = arguments.size() == 1 ? arguments[0] : "";
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::printf("| case | triangles | seconds | triangles a second | peak bytes a triangle |\n|---|--:|--:|--:|--:|\n");
  bool all_ran = true;
  for (const bench_case& each : arguments.size() > 1 ? file_cases(arguments) : builtin_cases()) {
    if (each.name.find(word) != std::string::npos) all_ran = report(each) && all_ran;
  }
  return all_ran ? 0 : 1;
}
