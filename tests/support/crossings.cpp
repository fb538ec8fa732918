/*
 * Hands a mesh to the tetgen command and reads the number of intersecting pairs from what it
 * prints. The mesh goes through a temporary OFF file, which is removed before the output is
 * parsed. Call it inside a running test, since the folder is named after the process and the
 * current test.
 */
#include "support/crossings.h"

#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <locale>

namespace {

// The elements, quadrangles split, over the vertices that they use, as an OFF file.
void write_off(const mesh_snapshot& mesh, const std::filesystem::path& path) {
  std::vector<std::vector<int>> triangles;
  for (const mesh_element& element : mesh.elements) {
    const std::vector<int>& c = element.corners;
    triangles.push_back({c[0], c[1], c[2]});
    // A quadrangle 0 1 2 3 is cut along its diagonal 0-2, into 0 1 2 and 0 2 3.
    if (c.size() == 4) triangles.push_back({c[0], c[2], c[3]});
  }
  // Mesh vertices count from 1 and OFF vertices from 0, so slot 0 stays unused. Vertices get their
  // new number in order of first use.
  std::vector<int> index(mesh.points.size() + 1, -1);
  std::vector<int> used;
  for (const std::vector<int>& triangle : triangles) {
    for (const int v : triangle) {
      if (index[v] < 0) index[v] = static_cast<int>(used.size()), used.push_back(v);
    }
  }
  std::ofstream file(path);
  file.imbue(std::locale::classic());
  // Seventeen digits bring each double back exactly, so writing the file moves no vertex.
  file.precision(17);
  file << "OFF\n" << used.size() << ' ' << triangles.size() << " 0\n";
  for (const int v : used) file << mesh.vertex(v).x << ' ' << mesh.vertex(v).y << ' ' << mesh.vertex(v).z << '\n';
  for (const std::vector<int>& triangle : triangles) {
    file << 3 << ' ' << index[triangle[0]] << ' ' << index[triangle[1]] << ' ' << index[triangle[2]] << '\n';
  }
}

}  // namespace

int intersecting_pairs(const mesh_snapshot& mesh) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("vornix-tetgen-" + std::to_string(getpid()) + "-" +
                                                testing::UnitTest::GetInstance()->current_test_info()->name());
  std::filesystem::create_directories(folder);
  write_off(mesh, folder / "mesh.off");
  std::string output;
  // Error output is merged in, so a shell that finds no tetgen yields text that matches nothing
  // below, and the result is -1.
  if (std::FILE* const tetgen = popen(("tetgen -d '" + (folder / "mesh.off").string() + "' 2>&1").c_str(), "r")) {
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, tetgen)) > 0;) output.append(buffer, n);
    pclose(tetgen);
  }
  std::filesystem::remove_all(folder);
  if (output.find("No faces are intersecting") != std::string::npos) return 0;
  const size_t tail = output.find(" pairs of faces are intersecting");
  const size_t head = output.rfind("Found ", tail);
  int pairs = -1;
  if (tail != std::string::npos && head != std::string::npos) {
    // Skips the 6 characters of "Found ": "Found 12 pairs of faces are intersecting" gives 12. If
    // no number can be read, pairs keeps its -1.
    std::from_chars(output.data() + head + 6, output.data() + tail, pairs);
  }
  return pairs;
}
