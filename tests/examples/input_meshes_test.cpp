// Surface meshes as users bring them, damaged or drawn in odd units: each is read by the example host's reader and
// remeshed through the public interface, and either comes out sound or is refused with its reason.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <numbers>
#include <set>
#include <sstream>
#include <stdexcept>

#include "mesh/mesh_file.h"
#include "postprocess/brute_force.h"
#include "support/crossings.h"
#include "support/curved_elements.h"
#include "support/mesher_run.h"
#include "support/processor_time.h"
#include "generate/sized_run.h"

namespace {

const std::filesystem::path kMeshes = std::filesystem::path(TEST_SOURCE_DIR) / "meshes";

// No file of the table takes longer, or more memory. The sanitizers slow the quadrilaterals of thin faces most: the
// torus 1e-5 thin takes 2 processor seconds in full_quad, 14 under the address sanitizer.
constexpr double kMostProcessorSeconds = 15 * kBuildSlowdown;
constexpr long kMostKilobytes = 1 << 20;

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The coordinates of the Vertices section as the file writes them, words that are no finite number included, each
// row on a line of its own, as in every file of the table.
std::vector<vec3> written_coordinates(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line) && line.find("Vertices") == std::string::npos) {
  }
  std::getline(in, line);
  const int count = std::stoi(line);
  std::vector<vec3> points;
  for (int i = 0; i < count && std::getline(in, line); ++i) {
    std::istringstream row(line);
    vec3 p;
    for (int k = 0; k < 3; ++k) {
      std::string word;
      row >> word;
      p[k] = std::strtod(word.c_str(), nullptr);
    }
    points.push_back(p);
  }
  return points;
}

// The mesh that a host which does not check its numbers would give the library: the file read with its non-finite
// coordinates taken as 0, and then given them through the interface.
vornix_mesh* read_unchecked(vornix_context* context, const std::filesystem::path& path) {
  const std::string text = read_text(path);
  const std::vector<vec3> points = written_coordinates(text);
  std::string finite = text;
  for (const char* word : {"-inf", "inf", "nan"}) {
    for (size_t at = finite.find(word); at != std::string::npos; at = finite.find(word, at)) {
      finite.replace(at, std::string_view(word).size(), "0");
    }
  }
  const std::filesystem::path copy = std::filesystem::path(testing::TempDir()) / path.filename();
  std::ofstream(copy) << finite;
  vornix_mesh* mesh = example::read_mesh_file(context, copy.string());
  std::filesystem::remove(copy);
  for (size_t i = 0; i < points.size(); ++i) vornix_mesh_set_vertex_coordinates(mesh, int(i) + 1, points[i].data());
  return mesh;
}

// What the host's reader says of a file it refuses; empty when it reads it.
std::string reader_refusal(vornix_context* context, const std::filesystem::path& path) {
  try {
    vornix_mesh_delete(example::read_mesh_file(context, path.string()));
    return "";
  } catch (const std::runtime_error& error) {
    return error.what();
  }
}

// ---- Inputs made by the test: too large to keep, or made from a file of the table ----

// The rows of a section of a file of the table, each on a line of its own.
std::vector<std::string> rows_of(const std::string& text, const std::string& keyword) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line) && line != keyword) {
  }
  std::getline(in, line);
  std::vector<std::string> rows(std::stoi(line));
  for (std::string& row : rows) std::getline(in, row);
  return rows;
}

std::string section(const std::string& keyword, std::span<const std::string> rows) {
  std::string text = keyword + "\n" + std::to_string(rows.size()) + "\n";
  for (const std::string& row : rows) text += row + "\n";
  return text;
}

constexpr const char* kHeader = "MeshVersionFormatted 2\nDimension 3\n";

// A triangle row with its corners the other way round.
std::string reversed_triangle(const std::string& row) {
  std::istringstream in(row);
  std::string a, b, c, tag;
  in >> a >> b >> c >> tag;
  return c + " " + b + " " + a + " " + tag;
}

// A closed sphere whose triangles come in two sections, the second of 10.
std::string sphere_in_two_triangle_sections() {
  const std::string sphere = read_text(kMeshes / "sphere.mesh");
  const std::vector<std::string> vertices = rows_of(sphere, "Vertices"), triangles = rows_of(sphere, "Triangles");
  const std::span<const std::string> all(triangles);
  return kHeader + section("Vertices", vertices) + section("Triangles", all.first(all.size() - 10)) +
         section("Triangles", all.last(10)) + "End\n";
}

// A closed sphere and, last, its first triangle again, reversed.
std::string sphere_with_a_triangle_twice_reversed() {
  const std::string sphere = read_text(kMeshes / "sphere.mesh");
  std::vector<std::string> triangles = rows_of(sphere, "Triangles");
  triangles.push_back(reversed_triangle(triangles.front()));
  return kHeader + section("Vertices", rows_of(sphere, "Vertices")) + section("Triangles", triangles) + "End\n";
}

// The closed box of quadrilaterals, its vertices in sections of 3 and 5.
std::string box_in_two_vertex_sections() {
  const std::string box = read_text(kMeshes / "box_two_quadrilateral_sections.mesh");
  const std::vector<std::string> vertices = rows_of(box, "Vertices");
  const std::span<const std::string> all(vertices);
  return kHeader + section("Vertices", all.first(3)) + section("Vertices", all.last(5)) +
         box.substr(box.find("Quadrilaterals"));
}

// The shortest text that reads back as `value`, whatever the locale.
std::string number(double value) {
  char text[32];
  return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

// A closed bicone: two fans of `slivers` triangles round its apexes, on the unit circle.
std::string bicone_fans(int slivers) {
  std::vector<std::string> vertices, triangles;
  for (int k = 0; k < slivers; ++k) {
    const double a = 2 * std::numbers::pi * k / slivers;
    vertices.push_back(number(std::cos(a)) + " " + number(std::sin(a)) + " 0 0");
  }
  vertices.insert(vertices.end(), {"0 0 1 0", "0 0 -1 0"});
  for (int k = 1; k <= slivers; ++k) {
    const int next = k % slivers + 1;
    triangles.push_back(std::to_string(k) + " " + std::to_string(next) + " " + std::to_string(slivers + 1) + " 1");
    triangles.push_back(std::to_string(next) + " " + std::to_string(k) + " " + std::to_string(slivers + 2) + " 1");
  }
  return kHeader + section("Vertices", vertices) + section("Triangles", triangles) + "End\n";
}

// ---- Inputs made for the merges of short sides ----

// The built-in torus as the example host writes it, meshed at 0.05r: all its sides are shorter than 0.8.
std::string torus_as_the_host_writes_it() {
  mesher_run torus("torus");
  if (torus.compute({{"global_physical_size", "0.05r"}}) != VORNIX_OK) return "";
  const std::filesystem::path written = std::filesystem::path(testing::TempDir()) / "torus_as_written.mesh";
  vornix_mesh_write_mesh(torus.mesh(), written.string().c_str());
  std::string text = read_text(written);
  std::filesystem::remove(written);
  return text;
}

// One triangle of sides 0.1, 0.1 and 0.14.
std::string small_triangle() {
  return std::string(kHeader) + "Vertices\n3\n0 0 0 0\n0.1 0 0 0\n0 0.1 0 0\nTriangles\n1\n1 2 3 1\nEnd\n";
}

// ---- Inputs made for the faces that a closed mesh makes ----

// A closed prism 10 long over a square of that side, of `rings` rings of four vertices, its ends fans round their
// centres.
std::string square_prism(int rings, double side) {
  constexpr double kCorners[4][2] = {{-0.5, -0.5}, {0.5, -0.5}, {0.5, 0.5}, {-0.5, 0.5}};
  std::vector<std::string> vertices, triangles;
  const auto at = [](int ring, int k) { return std::to_string(4 * ring + k % 4 + 1); };
  for (int ring = 0; ring < rings; ++ring) {
    for (const auto& [x, y] : kCorners) {
      vertices.push_back(number(side * x) + " " + number(side * y) + " " + number(10.0 * ring / (rings - 1)) + " 0");
    }
  }
  vertices.insert(vertices.end(), {"0 0 0 0", "0 0 10 0"});
  const std::string low = std::to_string(4 * rings + 1), high = std::to_string(4 * rings + 2);
  for (int k = 0; k < 4; ++k) {
    for (int ring = 0; ring + 1 < rings; ++ring) {
      triangles.push_back(at(ring, k) + " " + at(ring, k + 1) + " " + at(ring + 1, k + 1) + " 1");
      triangles.push_back(at(ring, k) + " " + at(ring + 1, k + 1) + " " + at(ring + 1, k) + " 1");
    }
    triangles.push_back(low + " " + at(0, k + 1) + " " + at(0, k) + " 1");
    triangles.push_back(high + " " + at(rings - 1, k) + " " + at(rings - 1, k + 1) + " 1");
  }
  return kHeader + section("Vertices", vertices) + section("Triangles", triangles) + "End\n";
}

// ---- Inputs made for required elements ----

// The closed sphere, every triangle of it required.
std::string sphere_all_required() {
  const std::string sphere = read_text(kMeshes / "sphere.mesh");
  const std::vector<std::string> triangles = rows_of(sphere, "Triangles");
  std::vector<std::string> required;
  for (size_t t = 1; t <= triangles.size(); ++t) required.push_back(std::to_string(t));
  return kHeader + section("Vertices", rows_of(sphere, "Vertices")) + section("Triangles", triangles) +
         section("RequiredTriangles", required) + "End\n";
}

// The cube of `required_edge_across_face.mesh` with its required edge drawn from (-1, -1, 1) to (1, 0, 1), across the
// triangles of the top face rather than along their sides.
std::string required_edge_across_triangles() {
  const std::string cube = read_text(kMeshes / "required_edge_across_face.mesh");
  const std::vector<std::string> edge = {"10 40 1"};
  return cube.substr(0, cube.find("Edges")) + section("Edges", edge) + cube.substr(cube.find("RequiredEdges"));
}

// The unit square as an open grid of 40 x 40 squares, each cut along one diagonal, with edges drawn across its triangles
// from (0, 0) to (1, k / 40) for k = 1 .. 6 and from (1, 1) to (k / 40, 0) for k = 1 .. 4. Near (0, 0) the first lines
// run onto the rim, and the second end on it where they cross them.
std::string square_with_lines_onto_its_rim() {
  constexpr int n = 40;
  const auto at = [&](int i, int j) { return std::to_string(j * (n + 1) + i + 1); };
  std::vector<std::string> vertices, triangles, edges;
  for (int j = 0; j <= n; ++j) {
    for (int i = 0; i <= n; ++i) vertices.push_back(number(double(i) / n) + " " + number(double(j) / n) + " 0 0");
  }
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      triangles.push_back(at(i, j) + " " + at(i + 1, j) + " " + at(i + 1, j + 1) + " 1");
      triangles.push_back(at(i, j) + " " + at(i + 1, j + 1) + " " + at(i, j + 1) + " 1");
    }
  }
  for (int k = 1; k <= 6; ++k) edges.push_back(at(0, 0) + " " + at(n, k) + " 1");
  for (int k = 1; k <= 4; ++k) edges.push_back(at(n, n) + " " + at(k, 0) + " 1");
  return kHeader + section("Vertices", vertices) + section("Triangles", triangles) + section("Edges", edges) + "End\n";
}

// The cube [-1, 1]^3 blown onto the unit sphere: each face n x n nine-node quadrilaterals whose corners, side nodes and
// centres lie on the sphere.
std::string cube_sphere_of_second_order_quadrilaterals(int n) {
  std::vector<std::string> vertices, quadrilaterals;
  std::map<std::array<int, 3>, int> numbers;  // of the nodes, by their points on the cube, in n-ths of its half side
  const auto node = [&](std::array<int, 3> at) {
    const auto [found, added] = numbers.try_emplace(at, int(vertices.size()) + 1);
    const vec3 p = vec3{double(at[0]), double(at[1]), double(at[2])} / std::hypot(at[0], at[1], at[2]);
    if (added) vertices.push_back(number(p.x) + " " + number(p.y) + " " + number(p.z) + " 0");
    return std::to_string(found->second);
  };
  for (int axis = 0; axis < 3; ++axis) {
    for (const int side : {-1, 1}) {
      for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
          // Counterclockwise seen from outside, then the middles of the sides and the centre.
          const auto at = [&](int a, int b) {
            std::array<int, 3> p{};
            p[axis] = n * side, p[(axis + 1) % 3] = 2 * i + a - n, p[(axis + 2) % 3] = side * (2 * j + b - n);
            return node(p);
          };
          quadrilaterals.push_back(at(0, 0) + " " + at(2, 0) + " " + at(2, 2) + " " + at(0, 2) + " " + at(1, 0) + " " +
                                   at(2, 1) + " " + at(1, 2) + " " + at(0, 1) + " " + at(1, 1) + " 0");
        }
      }
    }
  }
  return kHeader + section("Vertices", vertices) + section("QuadrilateralsQ2", quadrilaterals) + "End\n";
}

// The octahedron of second order whose first triangle has a side node that names no vertex.
std::string octahedron_with_an_undefined_node() {
  std::string text = read_text(kMeshes / "octahedron_second_order.mesh");
  const std::string first = "\n1 3 5 7 8 9 0\n";
  return text.replace(text.find(first), first.size(), "\n1 3 5 7 8 99 0\n");
}

// The text with node k (from 0) of the first row of a section set to node `from` of the row, each row on a line of its
// own.
std::string with_a_node_repeated(std::string text, const std::string& keyword, int k, int from) {
  const size_t count = text.find('\n', text.find("\n" + keyword + "\n") + 1) + 1,
               row = text.find('\n', count) + 1, end = text.find('\n', row);
  std::istringstream in(text.substr(row, end - row));
  std::vector<std::string> words{std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
  words[k] = words[from];
  std::string changed;
  for (const std::string& word : words) changed += (changed.empty() ? "" : " ") + word;
  return text.replace(row, end - row, changed);
}

// ---- Inputs made for walls that two shells share ----

// Boxes [lo, hi], each a closed surface of 12 triangles that faces outwards.
std::string boxes(std::initializer_list<std::pair<vec3, vec3>> corners) {
  // Each side's corners, counterclockwise seen from outside, by the bits x, y, z of a corner's number.
  constexpr int kSides[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
  std::vector<std::string> vertices, triangles;
  for (const auto& [lo, hi] : corners) {
    const int first = int(vertices.size()) + 1;
    for (int k = 0; k < 8; ++k) {
      const vec3 p = {k & 4 ? hi.x : lo.x, k & 2 ? hi.y : lo.y, k & 1 ? hi.z : lo.z};
      vertices.push_back(number(p.x) + " " + number(p.y) + " " + number(p.z) + " 0");
    }
    for (const auto& side : kSides) {
      const auto at = [&](int k) { return std::to_string(first + side[k]); };
      triangles.push_back(at(0) + " " + at(1) + " " + at(2) + " 0");
      triangles.push_back(at(0) + " " + at(2) + " " + at(3) + " 0");
    }
  }
  return kHeader + section("Vertices", vertices) + section("Triangles", triangles) + "End\n";
}

// A closed plate 1 x 1 x `thickness`, each side n x n squares that face outwards, each square a face of its own tag: the
// walls lie on each other face by face.
std::string plate_of_tagged_squares(int n, double thickness) {
  std::map<std::array<int, 3>, int> numbers;  // of the vertices, by their coordinates in n-ths
  std::vector<std::string> vertices, triangles;
  const auto vertex = [&](std::array<int, 3> at) {
    const auto [found, added] = numbers.try_emplace(at, int(vertices.size()) + 1);
    if (added) vertices.push_back(number(double(at[0]) / n) + " " + number(double(at[1]) / n) + " " +
                                  number(thickness * at[2] / n) + " 0");
    return std::to_string(found->second);
  };
  for (int axis = 0; axis < 3; ++axis) {
    for (const int side : {0, n}) {
      for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
          const auto at = [&](int a, int b) {
            std::array<int, 3> p{};
            p[axis] = side, p[(axis + 1) % 3] = a, p[(axis + 2) % 3] = b;
            return vertex(p);
          };
          // Counterclockwise seen from outside.
          std::array<std::string, 4> q = {at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)};
          if (side == 0) std::swap(q[1], q[3]);
          const std::string tag = " " + std::to_string(triangles.size() / 2 + 1);
          triangles.push_back(q[0] + " " + q[1] + " " + q[2] + tag);
          triangles.push_back(q[0] + " " + q[2] + " " + q[3] + tag);
        }
      }
    }
  }
  return kHeader + section("Vertices", vertices) + section("Triangles", triangles) + "End\n";
}

// Two unit cubes side by side along x, each a closed surface of n x n squares a face that faces outwards, the squares
// cut along one diagonal in the first cube and along the other in the second: each lists the wall between them.
std::string two_cubes_sharing_a_face(int n) {
  std::map<std::array<int, 3>, int> numbers;  // of the vertices, by their coordinates in n-ths
  std::vector<std::string> vertices, triangles;
  const auto vertex = [&](std::array<int, 3> at) {
    const auto [found, added] = numbers.try_emplace(at, int(vertices.size()) + 1);
    if (added) vertices.push_back(number(double(at[0]) / n) + " " + number(double(at[1]) / n) + " " +
                                  number(double(at[2]) / n) + " 0");
    return std::to_string(found->second);
  };
  const auto triangle = [&](const std::string& a, const std::string& b, const std::string& c) {
    triangles.push_back(a + " " + b + " " + c + " 1");
  };
  for (const int cube : {0, 1}) {
    for (int axis = 0; axis < 3; ++axis) {
      for (const int side : {0, n}) {
        for (int i = 0; i < n; ++i) {
          for (int j = 0; j < n; ++j) {
            const auto at = [&](int a, int b) {
              std::array<int, 3> p{};
              p[axis] = side, p[(axis + 1) % 3] = a, p[(axis + 2) % 3] = b;
              p[0] += cube * n;
              return vertex(p);
            };
            // Counterclockwise seen from outside.
            std::array<std::string, 4> q = {at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)};
            if (side == 0) std::swap(q[1], q[3]);
            if (cube == 0) {
              triangle(q[0], q[1], q[2]), triangle(q[2], q[3], q[0]);
            } else {
              triangle(q[1], q[2], q[3]), triangle(q[3], q[0], q[1]);
            }
          }
        }
      }
    }
  }
  return kHeader + section("Vertices", vertices) + section("Triangles", triangles) + "End\n";
}

// An L of three unit cubes and a fourth cube in its notch, each shell a closed surface of n x n squares a face that
// faces outwards, listed one after the other (the L first or the cube first) and cut along different diagonals: the
// shells share two walls that meet at a right angle along the notch.
std::string cube_in_the_notch_of_an_l(int n, bool l_first) {
  using cell = std::array<int, 3>;
  const std::vector<cell> l = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, cube = {{1, 1, 0}};
  std::map<cell, int> numbers;  // of the vertices, by their coordinates in n-ths
  std::vector<std::string> vertices, triangles;
  const auto vertex = [&](cell at) {
    const auto [found, added] = numbers.try_emplace(at, int(vertices.size()) + 1);
    if (added) vertices.push_back(number(double(at[0]) / n) + " " + number(double(at[1]) / n) + " " +
                                  number(double(at[2]) / n) + " 0");
    return std::to_string(found->second);
  };
  const auto add_shell = [&](const std::vector<cell>& cells, bool other_diagonal) {
    for (const cell& c : cells) {
      for (int axis = 0; axis < 3; ++axis) {
        for (const int side : {0, 1}) {
          cell beyond = c;
          beyond[axis] += side == 0 ? -1 : 1;
          if (std::find(cells.begin(), cells.end(), beyond) != cells.end()) continue;
          for (int i = 0; i < n; ++i) {
            for (int j = 0; j < n; ++j) {
              const auto at = [&](int a, int b) {
                cell p{c[0] * n, c[1] * n, c[2] * n};
                p[axis] += side * n, p[(axis + 1) % 3] += a, p[(axis + 2) % 3] += b;
                return vertex(p);
              };
              // Counterclockwise seen from outside.
              std::array<std::string, 4> q = {at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)};
              if (side == 0) std::swap(q[1], q[3]);
              if (other_diagonal) std::rotate(q.begin(), q.begin() + 1, q.end());
              triangles.push_back(q[0] + " " + q[1] + " " + q[2] + " 1");
              triangles.push_back(q[0] + " " + q[2] + " " + q[3] + " 1");
            }
          }
        }
      }
    }
  };
  add_shell(l_first ? l : cube, false);
  add_shell(l_first ? cube : l, true);
  return kHeader + section("Vertices", vertices) + section("Triangles", triangles) + "End\n";
}

// How shells list the walls they share.
enum class wall_listing {
  other_diagonals,  // the squares of a wall cut along one diagonal by one shell, along the other by the next
  reversed,         // cut alike: each shell's triangles are the other's, reversed
  quadrilaterals,   // as squares, each shell's the other's reversed
};

// The rows of triangles or quadrilaterals of a square (a, b, c, d), counterclockwise seen from outside.
void add_square(std::array<std::string, 4> q, wall_listing listing, bool other_diagonal,
                std::vector<std::string>& triangles, std::vector<std::string>& quadrilaterals) {
  if (listing == wall_listing::quadrilaterals) {
    quadrilaterals.push_back(q[0] + " " + q[1] + " " + q[2] + " " + q[3] + " 1");
    return;
  }
  if (listing == wall_listing::other_diagonals && other_diagonal) std::rotate(q.begin(), q.begin() + 1, q.end());
  triangles.push_back(q[0] + " " + q[1] + " " + q[2] + " 1");
  triangles.push_back(q[0] + " " + q[2] + " " + q[3] + " 1");
}

std::string mesh_text(const std::vector<std::string>& vertices, const std::vector<std::string>& triangles,
                      const std::vector<std::string>& quadrilaterals) {
  std::string text = kHeader + section("Vertices", vertices);
  if (!triangles.empty()) text += section("Triangles", triangles);
  if (!quadrilaterals.empty()) text += section("Quadrilaterals", quadrilaterals);
  return text + "End\n";
}

// Unit cubes at `cells`, each a closed shell of n x n squares a face that faces outwards and lists the walls it shares
// with the others. Cubes next to each other differ in the parity of their cell, and so in the diagonals they cut.
std::string cubes_each_a_shell(const std::vector<std::array<int, 3>>& cells, int n, wall_listing listing) {
  std::map<std::array<int, 3>, int> numbers;  // of the vertices, by their coordinates in n-ths
  std::vector<std::string> vertices, triangles, quadrilaterals;
  const auto vertex = [&](std::array<int, 3> at) {
    const auto [found, added] = numbers.try_emplace(at, int(vertices.size()) + 1);
    if (added) vertices.push_back(number(double(at[0]) / n) + " " + number(double(at[1]) / n) + " " +
                                  number(double(at[2]) / n) + " 0");
    return std::to_string(found->second);
  };
  for (const auto& c : cells) {
    const bool odd = (c[0] + c[1] + c[2]) % 2 != 0;
    for (int axis = 0; axis < 3; ++axis) {
      for (const int side : {0, 1}) {
        for (int i = 0; i < n; ++i) {
          for (int j = 0; j < n; ++j) {
            const auto at = [&](int a, int b) {
              std::array<int, 3> p{c[0] * n, c[1] * n, c[2] * n};
              p[axis] += side * n, p[(axis + 1) % 3] += a, p[(axis + 2) % 3] += b;
              return vertex(p);
            };
            std::array<std::string, 4> q = {at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)};
            if (side == 0) std::swap(q[1], q[3]);
            add_square(q, listing, odd, triangles, quadrilaterals);
          }
        }
      }
    }
  }
  return mesh_text(vertices, triangles, quadrilaterals);
}

const std::vector<std::array<int, 3>> kThreeInARow = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}},
                                      kL = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
                                      k2x2 = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}},
                                      k2x2x2 = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0},
                                                {0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}};

// A cylinder of radius 1 and height 2 about the z axis, cut into `wedges` equal wedges, each a closed shell that lists
// the two walls it shares with its neighbours: 3 x 4 squares from the axis to the rim. Its rim has 6 squares round and
// 4 up; its ends, rings of 3 squares out from a fan of triangles. Along a wall, the wedge that starts there cuts the
// squares along one diagonal and the wedge that ends there along the other.
std::string cylinder_in_wedges(int wedges, wall_listing listing) {
  constexpr int kRound = 6, kOut = 3, kUp = 4;
  std::map<std::array<long long, 3>, int> numbers;  // of the vertices, by their coordinates rounded
  std::vector<std::string> vertices, triangles, quadrilaterals;
  const auto vertex = [&](double r, double a, double z) {
    const vec3 p{r * std::cos(a), r * std::sin(a), z};
    const std::array<long long, 3> key = {std::llround(p.x * 1e9), std::llround(p.y * 1e9), std::llround(p.z * 1e9)};
    const auto [found, added] = numbers.try_emplace(key, int(vertices.size()) + 1);
    if (added) vertices.push_back(number(p.x) + " " + number(p.y) + " " + number(p.z) + " 0");
    return std::to_string(found->second);
  };
  const double turn = 2 * std::numbers::pi / wedges;
  for (int w = 0; w < wedges; ++w) {
    const double start = w * turn;
    for (int wall = 0; wall < 2; ++wall) {
      const double a = start + wall * turn;
      for (int i = 0; i < kOut; ++i) {
        for (int j = 0; j < kUp; ++j) {
          std::array<std::string, 4> q = {vertex(double(i) / kOut, a, 2.0 * j / kUp),
                                          vertex(double(i + 1) / kOut, a, 2.0 * j / kUp),
                                          vertex(double(i + 1) / kOut, a, 2.0 * (j + 1) / kUp),
                                          vertex(double(i) / kOut, a, 2.0 * (j + 1) / kUp)};
          // Outwards is clockwise round z at the start, counterclockwise at the end; the diagonal follows the wall.
          const bool other_diagonal = wall == 1;
          if (wall == 1) std::reverse(q.begin(), q.end()), std::rotate(q.begin(), q.begin() + 1, q.end());
          add_square(q, listing, other_diagonal, triangles, quadrilaterals);
        }
      }
    }
    for (int k = 0; k < kRound; ++k) {
      const double a = start + turn * k / kRound, b = start + turn * (k + 1) / kRound;
      for (int j = 0; j < kUp; ++j) {
        add_square({vertex(1, a, 2.0 * j / kUp), vertex(1, b, 2.0 * j / kUp), vertex(1, b, 2.0 * (j + 1) / kUp),
                    vertex(1, a, 2.0 * (j + 1) / kUp)},
                   listing, false, triangles, quadrilaterals);
      }
      for (const double z : {0.0, 2.0}) {
        const bool top = z > 0;
        const auto ring = [&](int i, double at) { return vertex(double(i) / kOut, at, z); };
        const std::string centre = vertex(0, 0, z), fan_a = ring(1, top ? a : b), fan_b = ring(1, top ? b : a);
        triangles.push_back(centre + " " + fan_a + " " + fan_b + " 1");
        for (int i = 1; i < kOut; ++i) {
          const double from = top ? a : b, to = top ? b : a;
          add_square({ring(i, from), ring(i + 1, from), ring(i + 1, to), ring(i, to)}, listing, false, triangles,
                     quadrilaterals);
        }
      }
    }
  }
  return mesh_text(vertices, triangles, quadrilaterals);
}

// ---- Inputs made for slits ----

// A unit cube of 4 x 4 squares a face, with a slit of two squares' sides in the middle of its top face: the squares on
// one side of the slit take copies of its middle vertices, so that its two lips lie on the same place.
std::string cube_with_a_slit() {
  constexpr int n = 4;
  std::map<std::array<int, 4>, int> numbers;  // of the vertices, by their coordinates in n-ths and their copy
  std::vector<std::string> vertices, triangles;
  const auto vertex = [&](std::array<int, 3> at, bool on_lip) {
    const bool copied = on_lip && at[2] == n && at[1] == n / 2 && at[0] > 1 && at[0] < n - 1;
    const auto [found, added] = numbers.try_emplace({at[0], at[1], at[2], copied}, int(vertices.size()) + 1);
    if (added) vertices.push_back(number(double(at[0]) / n) + " " + number(double(at[1]) / n) + " " +
                                  number(double(at[2]) / n) + " 0");
    return std::to_string(found->second);
  };
  for (int axis = 0; axis < 3; ++axis) {
    for (const int side : {0, n}) {
      for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
          // The squares of the top face along the slit, on its lower side.
          const bool on_lip = axis == 2 && side == n && j == n / 2 - 1;
          const auto at = [&](int a, int b) {
            std::array<int, 3> p{};
            p[axis] = side, p[(axis + 1) % 3] = a, p[(axis + 2) % 3] = b;
            return vertex(p, on_lip);
          };
          // Counterclockwise seen from outside.
          std::array<std::string, 4> q = {at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)};
          if (side == 0) std::swap(q[1], q[3]);
          triangles.push_back(q[0] + " " + q[1] + " " + q[2] + " 1");
          triangles.push_back(q[2] + " " + q[3] + " " + q[0] + " 1");
        }
      }
    }
  }
  return kHeader + section("Vertices", vertices) + section("Triangles", triangles) + "End\n";
}

const std::pair<const char*, std::function<std::string()>> kMadeInputs[] = {
    {"l_then_cube_in_its_notch_1x1.mesh", [] { return cube_in_the_notch_of_an_l(1, true); }},
    {"l_then_cube_in_its_notch_3x3.mesh", [] { return cube_in_the_notch_of_an_l(3, true); }},
    {"cube_in_the_notch_then_l_5x5.mesh", [] { return cube_in_the_notch_of_an_l(5, false); }},
    {"two_cubes_share_face_4x4.mesh", [] { return two_cubes_sharing_a_face(4); }},
    {"two_cubes_overlap_1e-5.mesh", [] { return boxes({{{0, 0, 0}, {1, 1, 1}}, {{1 - 1e-5, 0, 0}, {2 - 1e-5, 1, 1}}}); }},
    {"plate_closed_1e-7_tagged_squares_20x20.mesh", [] { return plate_of_tagged_squares(20, 1e-7); }},
    {"walls_three_cubes_in_a_row.mesh",
     [] { return cubes_each_a_shell(kThreeInARow, 3, wall_listing::other_diagonals); }},
    {"walls_three_cubes_in_an_l.mesh", [] { return cubes_each_a_shell(kL, 3, wall_listing::other_diagonals); }},
    {"walls_eight_cubes_2x2x2.mesh", [] { return cubes_each_a_shell(k2x2x2, 3, wall_listing::other_diagonals); }},
    {"walls_three_cubes_in_a_row_reversed.mesh",
     [] { return cubes_each_a_shell(kThreeInARow, 3, wall_listing::reversed); }},
    {"walls_three_cubes_in_an_l_reversed.mesh", [] { return cubes_each_a_shell(kL, 3, wall_listing::reversed); }},
    {"walls_four_cubes_2x2_reversed.mesh", [] { return cubes_each_a_shell(k2x2, 3, wall_listing::reversed); }},
    {"walls_eight_cubes_2x2x2_reversed.mesh", [] { return cubes_each_a_shell(k2x2x2, 3, wall_listing::reversed); }},
    {"walls_four_cubes_2x2_quadrilaterals.mesh",
     [] { return cubes_each_a_shell(k2x2, 3, wall_listing::quadrilaterals); }},
    {"walls_eight_cubes_2x2x2_quadrilaterals.mesh",
     [] { return cubes_each_a_shell(k2x2x2, 2, wall_listing::quadrilaterals); }},
    {"cylinder_three_wedges.mesh", [] { return cylinder_in_wedges(3, wall_listing::other_diagonals); }},
    {"cylinder_five_wedges.mesh", [] { return cylinder_in_wedges(5, wall_listing::other_diagonals); }},
    {"cylinder_six_wedges.mesh", [] { return cylinder_in_wedges(6, wall_listing::other_diagonals); }},
    {"cylinder_four_wedges_reversed.mesh", [] { return cylinder_in_wedges(4, wall_listing::reversed); }},
    {"cylinder_three_wedges_quadrilaterals.mesh", [] { return cylinder_in_wedges(3, wall_listing::quadrilaterals); }},
    {"cube_slit_in_a_face.mesh", cube_with_a_slit},
    {"sphere_required_all.mesh", sphere_all_required},
    {"required_edge_across_triangles.mesh", required_edge_across_triangles},
    {"square_with_lines_onto_its_rim.mesh", square_with_lines_onto_its_rim},
    {"square_prism_2000_rings.mesh", [] { return square_prism(2000, 1); }},
    {"square_prism_2000_rings_thin.mesh", [] { return square_prism(2000, 0.002); }},
    {"torus_written.mesh", torus_as_the_host_writes_it},
    {"triangle_of_sides_0.1.mesh", small_triangle},
    {"sphere_two_triangle_sections.mesh", sphere_in_two_triangle_sections},
    {"sphere_triangle_twice_reversed.mesh", sphere_with_a_triangle_twice_reversed},
    {"box_two_vertex_sections.mesh", box_in_two_vertex_sections},
    {"bicone_fans_2000.mesh", [] { return bicone_fans(2000); }},
    {"cube_sphere_second_order_quadrilaterals.mesh", [] { return cube_sphere_of_second_order_quadrilaterals(4); }},
    {"octahedron_second_order_undefined_node.mesh", octahedron_with_an_undefined_node},
    // The first triangle's last side through its first corner; the first quadrilateral's centre on its first side's node.
    {"octahedron_second_order_node_on_a_corner.mesh",
     [] { return with_a_node_repeated(read_text(kMeshes / "octahedron_second_order.mesh"), "TrianglesP2", 5, 0); }},
    {"cube_sphere_second_order_centre_on_a_side_node.mesh",
     [] { return with_a_node_repeated(cube_sphere_of_second_order_quadrilaterals(2), "QuadrilateralsQ2", 8, 4); }},
};

// Where the table finds a file: made into the temporary directory, or kept with the test.
std::filesystem::path path_of(const char* file) {
  for (const auto& [name, make] : kMadeInputs) {
    if (std::string_view(name) != file) continue;
    const std::filesystem::path made = std::filesystem::path(testing::TempDir()) / name;
    if (!std::filesystem::exists(made)) std::ofstream(made) << make();
    return made;
  }
  return kMeshes / file;
}

// `unread`: the reader's refusal is all there is to it. `said`: a mesh comes out with a defect that the run names.
enum class outcome { sound, refused, unread, said };

struct input_case {
  const char* file;
  mesher_options options;
  const char* reader_refusal;  // what the reader says, or null when it reads the file
  outcome expected;
  vornix_status status;  // of a refusal, or of a sound result that gives a reason
  const char* reason;    // what the library says of a refusal, or of a sound result that it warns of
  int euler_characteristic = 2;
  bool closed = true;
  double area = 0;           // of a sound result, when its input's area is known exactly; 0 otherwise
  double least_quality = 0;  // of the triangles of a sound result
  bool walls = false;        // a sound result has sides of three elements or more: walls that shells share
  bool uncrossed = false;    // no two elements of a sound result cross, as a volume mesher downstream checks
  double most_fold = 0;      // degrees a quadrilateral of a sound result may fold along its flatter diagonal, when set
  double area_share = 0;     // how far the area of a sound result may stray from its input's, as a share, when set
  double volume = 0;         // of a sound result, when its input's is known exactly; 0 otherwise
};

const input_case kCases[] = {
    // Coordinates that are no finite numbers: refused by the reader, and by the library when a host lets them in.
    {"cube_nan_vertex.mesh",
     {{"global_physical_size", "0.2r"}},
     ":7: vertex 3 has a coordinate that is not a finite",
     outcome::refused,
     VORNIX_ERROR,
     "vertex 3 has a coordinate that is not a finite number"},
    {"plate_inf_vertex.mesh",
     {{"input_mesh_resolution_length", "1e-4"}},
     ":20: vertex 15 has a coordinate that is not a finite",
     outcome::refused,
     VORNIX_ERROR,
     "vertex 15 has a coordinate that is not a finite number"},
    {"cube_inf_vertex.mesh",
     {},
     ":7: vertex 3 has a coordinate that is not a finite",
     outcome::refused,
     VORNIX_ERROR,
     "vertex 3 has a coordinate that is not a finite number"},
    {"sphere_nan_offset.mesh",
     {{"element_order", "quadratic"}},
     ":15: vertex 10 has a coordinate that is not a finite",
     outcome::refused,
     VORNIX_ERROR,
     "vertex 10 has a coordinate that is not a finite number"},
    {"resilient.mesh",
     {},
     ":82: vertex 77 has a coordinate that is not a finite",
     outcome::refused,
     VORNIX_ERROR,
     "vertex 77 has a coordinate that is not a finite number"},
    // Counts that the rows do not fill: refused as soon as the rows run out, with nothing reserved for them.
    {"cube_vertexcount_5e8.mesh", {}, ":13: bad coordinate \"Triangles\"", outcome::unread},
    {"cube_trianglecount_2e9.mesh", {}, ":27: bad vertex number \"End\"", outcome::unread},
    // An edge on vertex 0.
    {"cube_edge_vertex_0.mesh",
     {},
     nullptr,
     outcome::refused,
     VORNIX_ERROR,
     "an edge (1) points to an undefined vertex"},
    // Units in which the sizes cannot be held, and coordinates that carry too few digits for them.
    {"sphere_scaled_1e-20.mesh", {}, nullptr, outcome::refused, VORNIX_ERROR, "lie outside the range"},
    {"sphere_scaled_1e+30.mesh", {}, nullptr, outcome::refused, VORNIX_ERROR, "lie outside the range"},
    {"cone_scaled_1e-30.mesh", {{"tags", "ignore"}}, nullptr, outcome::refused, VORNIX_ERROR, "lie outside the range"},
    {"sphere_offset_1e16.mesh",
     {{"global_physical_size", "0.05r"}},
     nullptr,
     outcome::refused,
     VORNIX_ERROR,
     "carry too few digits for the smallest size asked"},
    {"cylinder_offset_1e16.mesh",
     {{"element_order", "quadratic"}},
     nullptr,
     outcome::refused,
     VORNIX_ERROR,
     "carry too few digits for the smallest size asked"},
    // Closed surfaces of triangles and quadrilaterals, which share sides in every way.
    {"cone_quads_0.05r.mesh", {}, nullptr, outcome::sound},
    {"cube_two_quads_valence2.mesh", {{"global_physical_size", "0.2r"}}, nullptr, outcome::sound},
    // A closed surface that faces both ways.
    {"cube_one_triangle_reversed.mesh",
     {{"global_physical_size", "0.2r"}},
     nullptr,
     outcome::refused,
     VORNIX_ERROR,
     "triangle 2 faces against its neighbours on a closed surface"},
    // A closed surface with one side only, which no turning of its elements can make face one way.
    {"klein_bottle_48x24.mesh",
     {},
     nullptr,
     outcome::refused,
     VORNIX_ERROR,
     "the closed surface of triangle 1 has no two sides (as a Klein bottle): its elements cannot all face one way"},
    // A kind of entity in two sections: the rows of both count, vertices numbered across them.
    {"sphere_two_triangle_sections.mesh", {}, nullptr, outcome::sound},
    {"box_two_quadrilateral_sections.mesh", {}, nullptr, outcome::sound},
    {"box_two_vertex_sections.mesh", {}, nullptr, outcome::sound},
    // An element listed twice, once reversed: the copy that faces against its neighbours goes. Of a lone one, nothing
    // tells which.
    {"sphere_triangle_twice_reversed.mesh", {}, nullptr, outcome::sound},
    {"triangle_twice_reversed.mesh",
     {},
     nullptr,
     outcome::refused,
     VORNIX_ERROR,
     "triangle 1 is listed again as triangle 2, facing the other way"},
    // Non-convex quadrilaterals are cut inside, and keep their area; one that crosses itself cannot be cut so.
    {"quad_dart.mesh", {}, nullptr, outcome::sound, VORNIX_OK, nullptr, 1, false, 1.25},
    {"quad_grid_one_dart.mesh", {}, nullptr, outcome::sound, VORNIX_OK, nullptr, 1, false, 16},
    {"quad_bow_tie.mesh", {}, nullptr, outcome::refused, VORNIX_ERROR, "quadrilateral 1 folds over itself"},
    // Merges that leave nothing, an edge on one vertex, a corner on nothing: each says what happened.
    {"triangle_of_sides_0.1.mesh",
     {{"input_mesh_resolution_length", "0.03"}},
     nullptr,
     outcome::refused,
     VORNIX_ERROR,
     "input_mesh_resolution_length (0.03) merged every element away"},
    {"triangle_edge_on_one_vertex.mesh", {}, nullptr, outcome::refused, VORNIX_ERROR, "edge 2 is degenerated"},
    {"box_isolated_corner.mesh",
     {},
     nullptr,
     outcome::sound,
     VORNIX_WARNING,
     "vertex 9 of the input mesh is a corner or a required vertex, but lies on no element or edge"},
    // Free edges without a tag, which the result would not keep: left out, and said. Of an input that has nothing
    // else, nothing is left.
    {"sphere_ring_wire_untagged.mesh",
     {{"global_physical_size", "0.05r"}},
     nullptr,
     outcome::sound,
     VORNIX_OK,
     "12 edges of the input mesh lie on no element and have no tag"},
    {"square_untagged_edges.mesh",
     {{"global_physical_size", "0.05r"}},
     nullptr,
     outcome::refused,
     VORNIX_ERROR,
     "4 edges of the input mesh lie on no element and have no tag"},
    // A torus of 15,000 triangles whose vertices moved by 0.2 of the mean side, cut into flattened faces. A face's
    // boundary line of a single side whose curve bows past the far end of its neighbour at a corner is cut, so that
    // the face's sides run round it the same way as its curves do.
    {"torus_noise_0.2.mesh", {{"global_physical_size", "0.05r"}}, nullptr, outcome::sound, VORNIX_OK, "", 0, true, 0,
     0, false, true},
    // Another seed of it: its flattened faces hold internal lines that end inside them, and one lies between the curve
    // of a boundary line and its chord. The chord is cut, so that the face's sides keep it inside.
    {"torus_noise_0.2_b.mesh", {{"global_physical_size", "0.1r"}}, nullptr, outcome::sound, VORNIX_OK, "", 0, true, 0,
     0, false, true},
    // A face a thousand millionth wide; fans of 2,000 slivers, in little memory and time.
    {"cube_needle_1e-9.mesh", {}, nullptr, outcome::sound, VORNIX_OK, nullptr, 2, true, 0, 0.1},
    {"bicone_fans_2000.mesh", {}, nullptr, outcome::sound},
    // Required elements, which come out as they are, with sound neighbours, and a required edge drawn on a face.
    {"cube_required_top_face.mesh",
     {{"global_physical_size", "0.05r"}},
     nullptr,
     outcome::sound,
     VORNIX_OK,
     nullptr,
     2,
     true,
     24,
     0.3},
    {"cube_required_all.mesh", {{"global_physical_size", "0.05r"}}, nullptr, outcome::sound, VORNIX_OK, nullptr, 2,
     true, 24, 0.8},
    {"sphere_required_all.mesh", {{"global_physical_size", "0.05r"}}, nullptr, outcome::sound},
    {"required_edge_across_face.mesh", {{"global_physical_size", "0.05r"}}, nullptr, outcome::sound, VORNIX_OK, nullptr,
     2, true, 24, 0.5},
    {"required_edge_across_triangles.mesh", {{"global_physical_size", "0.05r"}}, nullptr, outcome::sound, VORNIX_OK,
     nullptr, 2, true, 24, 0.5, false, true},
    // Lines that run onto the rim of an open surface, where collapses merge their sides with the rim's, which holds.
    {"square_with_lines_onto_its_rim.mesh", {{"global_physical_size", "0.05r"}}, nullptr, outcome::sound, VORNIX_OK,
     nullptr, 1, false, 1},
    // Two cubes that share a wall, which faces one way throughout: two spheres joined along a disc.
    {"two_cubes_share_face.mesh",
     {{"global_physical_size", "0.05r"}},
     nullptr,
     outcome::sound,
     VORNIX_OK,
     nullptr,
     3,
     true,
     11,
     0.5,
     true},
    {"two_cubes_share_face.mesh",
     {{"global_physical_size", "0.05r"}, {"element_generation", "full_quad"}},
     nullptr,
     outcome::sound,
     VORNIX_OK,
     nullptr,
     3,
     true,
     11,
     0,
     true},
    {"two_cubes_share_face_4x4.mesh",
     {{"global_physical_size", "0.05r"}},
     nullptr,
     outcome::sound,
     VORNIX_OK,
     nullptr,
     3,
     true,
     11,
     0.5,
     true},
    // Walls of three shells or more that meet along a line, each shell cutting the squares of a wall along its own
    // diagonal: each wall is kept once and faces one way throughout. A block of k cubes, or a cylinder of k wedges,
    // has the Euler characteristic 1 + k of its cells' faces, edges and vertices.
    {"walls_three_cubes_in_a_row.mesh", {{"global_physical_size", "0.05r"}}, nullptr, outcome::sound, VORNIX_OK,
     nullptr, 4, true, 16, 0.5, true, true},
    {"walls_three_cubes_in_an_l.mesh", {{"global_physical_size", "0.05r"}}, nullptr, outcome::sound, VORNIX_OK, nullptr,
     4, true, 16, 0.5, true, true},
    {"walls_four_cubes_2x2.mesh", {{"global_physical_size", "0.05r"}}, nullptr, outcome::sound, VORNIX_OK, nullptr, 5,
     true, 20, 0.5, true, true},
    {"walls_eight_cubes_2x2x2.mesh", {{"global_physical_size", "0.05r"}}, nullptr, outcome::sound, VORNIX_OK, nullptr,
     9, true, 36, 0.5, true, true},
    {"cylinder_three_wedges.mesh", {{"global_physical_size", "0.05r"}}, nullptr, outcome::sound, VORNIX_OK, nullptr, 4,
     true, 0, 0.5, true, true},
    {"cylinder_four_wedges.mesh", {{"global_physical_size", "0.05r"}}, nullptr, outcome::sound, VORNIX_OK, nullptr, 5,
     true, 0, 0.5, true, true},
    {"cylinder_five_wedges.mesh", {{"global_physical_size", "0.05r"}}, nullptr, outcome::sound, VORNIX_OK, nullptr, 6,
     true, 0, 0.5, true, true},
    {"cylinder_six_wedges.mesh", {{"global_physical_size", "0.05r"}}, nullptr, outcome::sound, VORNIX_OK, nullptr, 7,
     true, 0, 0.5, true, true},
    // A required edge across a wall that two shells share, which both copies of the wall hold: the wall is still kept
    // once, and the edge is a line of its mesh.
    {"two_cubes_share_wall_required_edge_across.mesh", {{"global_physical_size", "0.05r"}}, nullptr, outcome::sound,
     VORNIX_OK, nullptr, 3, true, 11, 0.5, true, true},
    // Walls that each shell lists as the other's elements reversed, as a conforming export of several regions writes
    // them: kept once too, where shells meet along a line as well, in triangles or quadrilaterals.
    {"two_cubes_share_wall_listed_reversed.mesh",
     {{"global_physical_size", "0.05r"}},
     nullptr,
     outcome::sound,
     VORNIX_OK,
     "lie on walls that two shells share: each wall is kept once",
     3,
     true,
     11,
     0.5,
     true,
     true},
    {"two_cubes_share_wall_listed_reversed.mesh",
     {{"global_physical_size", "0.05r"}, {"element_generation", "full_quad"}}, nullptr, outcome::sound, VORNIX_OK,
     nullptr, 3, true, 11, 0, true, true},
    {"walls_three_cubes_in_a_row_reversed.mesh", {{"global_physical_size", "0.05r"}}, nullptr, outcome::sound,
     VORNIX_OK, nullptr, 4, true, 16, 0.5, true, true},
    {"walls_three_cubes_in_an_l_reversed.mesh", {{"global_physical_size", "0.05r"}}, nullptr, outcome::sound,
     VORNIX_OK, nullptr, 4, true, 16, 0.5, true, true},
    {"walls_four_cubes_2x2_reversed.mesh", {{"global_physical_size", "0.05r"}}, nullptr, outcome::sound, VORNIX_OK,
     nullptr, 5, true, 20, 0.5, true, true},
    {"walls_eight_cubes_2x2x2_reversed.mesh", {{"global_physical_size", "0.05r"}}, nullptr, outcome::sound, VORNIX_OK,
     nullptr, 9, true, 36, 0.5, true, true},
    {"walls_four_cubes_2x2_quadrilaterals.mesh", {{"global_physical_size", "0.05r"}}, nullptr, outcome::sound,
     VORNIX_OK, nullptr, 5, true, 20, 0.5, true, true},
    {"walls_eight_cubes_2x2x2_quadrilaterals.mesh",
     {{"global_physical_size", "0.05r"}, {"element_generation", "full_quad"}}, nullptr, outcome::sound, VORNIX_OK,
     nullptr, 9, true, 36, 0, true, true},
    {"cylinder_four_wedges_reversed.mesh", {{"global_physical_size", "0.05r"}}, nullptr, outcome::sound, VORNIX_OK,
     nullptr, 5, true, 0, 0.5, true, true},
    {"cylinder_three_wedges_quadrilaterals.mesh", {{"global_physical_size", "0.05r"}}, nullptr, outcome::sound,
     VORNIX_OK, nullptr, 4, true, 0, 0.5, true, true},
    // Quadrilaterals of a 16-sided cylinder and cone in four wedges, some with three corners on one side of the rim.
    // Cut in two for the self-intersection corrections along the diagonal that ends at those three, one would leave a
    // half without area and a half whose side runs through the middle corner, touching every element there.
    {"cylinder_16_sides_four_wedges_reversed.mesh",
     {{"global_physical_size", "0.05r"}, {"element_generation", "full_quad"}}, nullptr, outcome::sound, VORNIX_OK,
     "lie on walls that two shells share: each wall is kept once", 5, true, 0, 0.5, true, true},
    {"cone_16_sides_four_wedges_quadrilaterals.mesh",
     {{"global_physical_size", "0.05r"}, {"element_generation", "full_quad"}}, nullptr, outcome::sound, VORNIX_OK,
     "lie on walls that two shells share: each wall is kept once", 5, true, 0, 0.5, true, true},
    // In second order, a quadrilateral with a straight corner on the rim is valid nowhere: it is cut through that
    // corner, with the node of the cut in the middle of it.
    {"cylinder_16_sides_four_wedges_reversed.mesh",
     {{"global_physical_size", "0.05r"}, {"element_generation", "full_quad"}, {"element_order", "quadratic"}}, nullptr,
     outcome::sound, VORNIX_OK, "", 5, true, 0, 0.1, true, true},
    {"cylinder_16_sides_four_wedges_quadrilaterals.mesh",
     {{"global_physical_size", "0.05r"}, {"element_generation", "full_quad"}, {"element_order", "quadratic"}}, nullptr,
     outcome::sound, VORNIX_OK, "", 5, true, 0, 0.1, true, true},
    // The same on the round cylinder in wedges, finer: there a quadrilateral whose centre lies well inside is valid cut
    // either way, though one of its halves would have no area, and is cut through its straight corner.
    {"cylinder_four_wedges.mesh",
     {{"global_physical_size", "0.03r"}, {"element_generation", "full_quad"}, {"element_order", "quadratic"}}, nullptr,
     outcome::sound, VORNIX_OK, "", 5, true, 0, 0.1, true, true},
    {"cylinder_four_wedges_reversed.mesh",
     {{"global_physical_size", "0.03r"}, {"element_generation", "full_quad"}, {"element_order", "quadratic"}}, nullptr,
     outcome::sound, VORNIX_OK, "", 5, true, 0, 0.1, true, true},
    // Merges of short sides keep the lines where walls meet the skin and each other: a vertex there moved into a
    // wall or the skin bent the wall off its line. Cubes each tagged, merged at sides a third of a cube long, and cubes
    // whose faces have rows 0.01 wide along every edge, merged at that width.
    {"walls_four_cubes_2x2_each_shell_tagged.mesh",
     {{"global_physical_size", "0.05r"}, {"input_mesh_resolution_length", "0.2"}}, nullptr, outcome::sound, VORNIX_OK,
     nullptr, 5, true, 20, 0.5, true, true},
    {"walls_eight_cubes_2x2x2_thin_rows.mesh",
     {{"global_physical_size", "0.05r"}, {"input_mesh_resolution_length", "1e-3"}}, nullptr, outcome::sound,
     VORNIX_OK, nullptr, 9, true, 36, 0, true, true},
    {"cylinder_eight_wedges_quadrilaterals.mesh",
     {{"global_physical_size", "0.05r"}, {"input_mesh_resolution_length", "0.2"}}, nullptr, outcome::sound,
     VORNIX_OK, nullptr, 9, true, 0, 0, true, true},
    // Walls that meet at a right angle face the way of one shell too, whichever shell comes first.
    {"l_then_cube_in_its_notch_1x1.mesh", {{"global_physical_size", "0.05r"}}, nullptr, outcome::sound, VORNIX_OK,
     nullptr, 3, true, 18, 0.5, true},
    {"l_then_cube_in_its_notch_3x3.mesh", {{"global_physical_size", "0.05r"}}, nullptr, outcome::sound, VORNIX_OK,
     nullptr, 3, true, 18, 0.5, true},
    {"cube_in_the_notch_then_l_5x5.mesh", {{"global_physical_size", "0.05r"}}, nullptr, outcome::sound, VORNIX_OK,
     nullptr, 3, true, 18, 0.5, true},
    // A quadrilateral that spans the ridge of a tent 2 long, 0.75 wide and 1 high, cut along the ridge.
    // Quadrilaterals only on stretched parameters, a jagged boundary or a tube far thinner than the size: an open half
    // icosphere, whose rim zigzags between the equator and the next ring; a torus whose vertices moved by 0.2 of the
    // mean side; tori of radii 1 and 1e-4 or 1e-5, 200 x 8 triangles. Each quadrilateral faces the way of its surface,
    // within the planarity bound on the half sphere, and a face that quadrilaterals alone cannot mesh soundly is meshed
    // with some triangles, which is said.
    {"hemisphere_open.mesh",
     {{"element_generation", "full_quad"}, {"global_physical_size", "0.05r"}},
     nullptr,
     outcome::sound,
     {},
     nullptr,
     1,
     false,
     0,
     0,
     false,
     true,
     72},
    {"torus_noise_0.2.mesh",
     {{"element_generation", "full_quad"}, {"global_physical_size", "0.01r"}},
     nullptr,
     outcome::sound,
     {},
     nullptr,
     0,
     true,
     0,
     0,
     false,
     true},
    // Moved by 0.3 of the mean side, its faces hold internal lines that end inside them near the boundary, where the
    // chords of two segments that quadrilaterals are made on would cut them off: no element would use their vertices.
    {"torus_noise_0.3.mesh",
     {{"element_generation", "full_quad"}, {"global_physical_size", "0.05r"}},
     nullptr,
     outcome::sound,
     {},
     nullptr,
     0,
     true,
     0,
     0,
     false,
     true},
    // Strips far narrower than the size: the faces that fall back to quadrilaterals among triangles have their lines
    // cut again as they are meshed, without the refinements and the even counts of quadrilaterals only, which left a
    // fine side facing a coarse one and elements cutting across the tube. The sides along the tube still skip some of
    // the input's vertices, as those of triangles do, and sag inside it: by some 7 radii on the thicker tube, by some
    // 170 on the thinner, where triangles too have 1.6 % more area than the input.
    {"torus_thin_1e-4.mesh",
     {{"element_generation", "full_quad"}, {"global_physical_size", "0.05r"}},
     nullptr,
     outcome::sound,
     VORNIX_OK,
     "cannot be meshed with quadrilaterals only",
     0,
     true,
     0,
     0,
     false,
     true,
     0,
     0.01},
    {"torus_thin_1e-5.mesh",
     {{"element_generation", "full_quad"}, {"global_physical_size", "0.05r"}},
     nullptr,
     outcome::sound,
     VORNIX_OK,
     "cannot be meshed with quadrilaterals only",
     0,
     true,
     0,
     0,
     false,
     true,
     0,
     0.025},
    {"tent_quad_across_ridge.mesh",
     {{"global_physical_size", "0.05r"}},
     nullptr,
     outcome::sound,
     VORNIX_OK,
     nullptr,
     2,
     true,
     4 * std::hypot(0.3738846794848047, 1) + 3 * 0.7477693589696094,
     0.5},
    // Merges of short sides that would pull a row of them onto one vertex, lay the two sides of a plate on each other
    // or coarsen a whole torus: no vertex moves further than its shortest short side, and no element comes to lie
    // on its neighbour.
    {"cylinder64.mesh", {{"input_mesh_resolution_length", "0.01"}}, nullptr, outcome::sound},
    {"plate_1e-3.mesh", {{"input_mesh_resolution_length", "1e-4"}}, nullptr, outcome::sound},
    {"torus_written.mesh", {{"input_mesh_resolution_length", "1e6"}}, nullptr, outcome::sound, {}, nullptr, 0},
    // A unit cube whose every edge is short enough to merge: each merge of a corner along an edge would turn the faces
    // around it by the ridge angle and no further, and four of them one after the other would leave a tetrahedron.
    // The corners, where the cube's ridges meet, stay.
    {"cube_unit.mesh",
     {{"input_mesh_resolution_length", "1"}},
     nullptr,
     outcome::sound,
     VORNIX_OK,
     "were not merged, as merging them would fold the surface",
     2,
     true,
     6},
    // Closed meshes without ridges, each flattened into one face cut open along one edge, which bounds it on both
    // sides.
    {"cylinder_thin.mesh", {{"compute_ridges", "no"}}, nullptr, outcome::sound},
    {"square_prism_2000_rings.mesh", {{"compute_ridges", "no"}}, nullptr, outcome::sound},
    {"square_prism_2000_rings_thin.mesh",
     {{"compute_ridges", "no"}, {"global_physical_size", "0.05r"}},
     nullptr,
     outcome::sound},
    // A tube so thin that a side of its mesh wraps round it onto its seam: split inside the face, it leaves the seam.
    {"cylinder_thin.mesh",
     {{"element_generation", "quad_dominant"}, {"global_physical_size", "0.05r"}},
     nullptr,
     outcome::sound},
    // Two shells 1e-6 apart whose seams nearly coincide: where a seam's short segments cut a corner of the input, both
    // faces along it close the same sliver, and the two copies, lying on each other, are removed together.
    {"nested_1e-6.mesh",
     {{"physical_size_mode", "global"}, {"geometric_size_mode", "global"}, {"global_physical_size", "0.05r"}},
     nullptr,
     outcome::sound,
     {},
     nullptr,
     4},
    // An icosphere with one vertex in two copies, which opens a slit between them: in quadrilaterals too.
    {"sphere_vertex_split.mesh",
     {{"element_generation", "full_quad"}, {"global_physical_size", "0.05r"}},
     nullptr,
     outcome::sound,
     {},
     nullptr,
     1,
     false},
    // A sphere with a hollow 1e-4 thick, whose two shells cross wherever they are meshed alike: the corrections that
    // part them leave quadrilaterals cut into triangles, which is said.
    {"hollow_1e-4.mesh",
     {{"element_generation", "full_quad"}, {"global_physical_size", "0.05r"}},
     nullptr,
     outcome::sound,
     VORNIX_OK,
     "triangles stem from quadrilaterals that stay cut, as the self-intersection corrections",
     4},
    // A slit on the equator of a sphere, its two lips five vertices long and on the same place, one of them touched by
    // a second face: unsewn, the lips are cut and meshed alike, so that the elements on either side meet without
    // crossing, and are left as they are where they touch, which is said; sewing closes it as it closes the gap
    // between two faces, at any tolerance.
    {"sphere_slit.mesh",
     {{"global_physical_size", "0.05r"}},
     nullptr,
     outcome::sound,
     VORNIX_WARNING,
     "touch borders of faces that no other face shares",
     1,
     false,
     0,
     0.5,
     false,
     true},
    {"sphere_slit.mesh",
     {{"process_3d_topology", "yes"}, {"global_physical_size", "0.05r"}},
     nullptr,
     outcome::sound,
     VORNIX_OK,
     nullptr,
     2,
     true,
     0,
     0.3},
    {"sphere_slit.mesh",
     {{"process_3d_topology", "yes"}, {"sewing_tolerance", "0.05r"}, {"global_physical_size", "0.05r"}},
     nullptr,
     outcome::sound,
     VORNIX_OK,
     nullptr,
     2,
     true,
     0,
     0.3},
    // A slit of two sides in the middle of a plane face, whose plane cannot tell its lips apart: the face is meshed
    // as the lips open, unsewn and sewn.
    {"cube_slit_in_a_face.mesh",
     {{"global_physical_size", "0.05r"}},
     nullptr,
     outcome::sound,
     VORNIX_OK,
     nullptr,
     1,
     false,
     6,
     0.5,
     false,
     true},
    {"cube_slit_in_a_face.mesh",
     {{"process_3d_topology", "yes"}, {"global_physical_size", "0.05r"}},
     nullptr,
     outcome::sound,
     VORNIX_OK,
     nullptr,
     2,
     true,
     6,
     0.5,
     false,
     true},
    // Closed plates 1 x 1 of a box's 12 triangles: 1e-7 thick, their walls lie on each other within the sewing
    // tolerance but look away from each other, across the plate, and each is kept, sewn or not; 1e-5 thick, they lie
    // apart.
    {"plate_closed_1e-7.mesh", {{"global_physical_size", "0.05r"}}, nullptr, outcome::sound, {}, nullptr, 2, true, 2},
    {"plate_closed_1e-7.mesh",
     {{"global_physical_size", "0.05r"}, {"process_3d_topology", "yes"}},
     nullptr,
     outcome::sound,
     {},
     nullptr,
     2,
     true,
     2},
    {"plate_closed_1e-5.mesh", {{"global_physical_size", "0.05r"}}, nullptr, outcome::sound, VORNIX_OK, "", 2, true,
     2 + 4e-5, 0, false, true},
    // The same plate, each wall 400 faces that each lie on one of the other wall's: sewn, each pair is found to be
    // walls of one solid once, not at every edge that the sewing tries, which took minutes.
    {"plate_closed_1e-7_tagged_squares_20x20.mesh",
     {{"global_physical_size", "0.05r"}, {"process_3d_topology", "yes"}},
     nullptr,
     outcome::sound,
     {},
     nullptr,
     2,
     true,
     2 + 4e-7},
    // A box [-1, 1]^3 with a cavity whose walls, facing inwards, lie 1e-3 inside the box's: the sewing does not take
    // two walls that look away from each other across the material for faces lying on each other, and the box keeps
    // its cavity, each shell facing its way.
    {"box_hollow_wall_1e-3.mesh", {{"global_physical_size", "0.05r"}, {"process_3d_topology", "yes"}}, nullptr,
     outcome::sound, VORNIX_OK, "", 4, true, 24 + 6 * 1.998 * 1.998, 0, false, true, 0, 0, 8 - 1.998 * 1.998 * 1.998},
    {"box_hollow_wall_1e-3.mesh", {{"global_physical_size", "0.05r"}}, nullptr, outcome::sound, VORNIX_OK, "", 4, true,
     24 + 6 * 1.998 * 1.998, 0, false, true, 0, 0, 8 - 1.998 * 1.998 * 1.998},
    // Cubes that overlap by 1e-5: their walls there look away from each other too, but across the material of both,
    // each facing outwards. Sewn, they touch along faces lying on each other and share one of them, which is said.
    {"two_cubes_overlap_1e-5.mesh", {{"global_physical_size", "0.05r"}, {"process_3d_topology", "yes"}}, nullptr,
     outcome::sound, VORNIX_WARNING, "parts that touch along faces lying on each other share one of them there", 3,
     true, 0, 0, true, true},
    // Six-node triangles with their side nodes on the unit sphere: the host hands the nodes over, and the result lies
    // on the curved elements, keeping their area but for the sag of its chords.
    {"octahedron_second_order.mesh", {{"global_physical_size", "0.05r"}}, nullptr, outcome::sound, VORNIX_OK, "", 2,
     true, 0, 0, false, true, 0, 0.01},
    {"icosphere_second_order.mesh", {{"global_physical_size", "0.05r"}}, nullptr, outcome::sound, VORNIX_OK, "", 2,
     true, 0, 0, false, true, 0, 0.01},
    {"cube_sphere_second_order_quadrilaterals.mesh", {{"global_physical_size", "0.05r"}}, nullptr, outcome::sound,
     VORNIX_OK, "", 2, true, 0, 0, false, true, 0, 0.01},
    // A node that names no vertex is refused as a corner would be, not left out to leave its side straight.
    {"octahedron_second_order_undefined_node.mesh",
     {},
     nullptr,
     outcome::refused,
     VORNIX_ERROR,
     "a triangle (1) points to an undefined vertex"},
    // A node on a corner of its element, or on another of its nodes, folds the element onto itself: refused as a
    // repeated corner is, not meshed as a fold or overruled by the node that the element beside it gives the side.
    {"octahedron_second_order_node_on_a_corner.mesh",
     {},
     nullptr,
     outcome::refused,
     VORNIX_ERROR,
     "triangle 1 is degenerated"},
    {"cube_sphere_second_order_centre_on_a_side_node.mesh",
     {},
     nullptr,
     outcome::refused,
     VORNIX_ERROR,
     "quadrilateral 1 is degenerated"},
    // Far from the origin: a cube of side 2 moved by 5e7 keeps the shape of its mesh at the origin, and its area.
    {"cube_offset_5e7.mesh",
     {{"global_physical_size", "0.05r"}},
     nullptr,
     outcome::sound,
     VORNIX_OK,
     nullptr,
     2,
     true,
     24,
     0.5},
    // A piece of a scan, in quadrilaterals. One of its patches is a ring cut along a seam, narrow round a small hole: a
    // vertex of the hole was joined to both images of the seam's points, and the elements on the two sides of the seam
    // lay back to back on the same corners.
    {"fertility_piece.mesh",
     {{"element_generation", "quad_dominant"}, {"global_physical_size", "0.08"}},
     nullptr,
     outcome::sound,
     VORNIX_OK,
     nullptr,
     -4,
     false,
     0,
     0,
     false,
     true},
    // The same without the corrections: some quadrilaterals fold across their first and third corners, where a reader
    // cuts them, and those halves cross their neighbours while the halves along the other diagonal do not. What crosses
    // is counted where the mesh is read, and the run warns of it.
    {"fertility_piece.mesh",
     {{"element_generation", "quad_dominant"},
      {"global_physical_size", "0.1"},
      {"correct_surface_intersections", "no"}},
     nullptr,
     outcome::sound,
     VORNIX_WARNING,
     "intersection(s) may be still present in the resulting mesh",
     -4,
     false},
};

struct remesh_result {
  vornix_status status = VORNIX_ERROR;
  std::string log;
  mesh_report report;
  mesh_snapshot mesh;
  double processor_seconds = 0;

  bool says_crossings_remain() const { return log.find("intersection(s) may be still present") != std::string::npos; }
};

remesh_result remesh(vornix_mesh* (*read)(vornix_context*, const std::filesystem::path&), const input_case& c,
                     double scale = 1) {
  mesher_run run;
  const vx_owned<vornix_mesh> mesh(read(run.context(), path_of(c.file)));
  int32_t count = 0;
  vornix_mesh_get_vertex_count(mesh.get(), &count);
  for (int v = 1; v <= count && scale != 1; ++v) {
    vec3 p;
    vornix_mesh_get_vertex_coordinates(mesh.get(), v, p.data());
    p = p * scale;
    vornix_mesh_set_vertex_coordinates(mesh.get(), v, p.data());
  }
  remesh_result result;
  result.processor_seconds = processor_seconds_of([&] {
    if (run.set_mesh(mesh.get()) == VORNIX_OK) result.status = run.compute(c.options);
  });
  result.log = run.log();
  result.report = run.report();
  result.mesh = run.snapshot();
  return result;
}

vornix_mesh* read_checked(vornix_context* context, const std::filesystem::path& path) {
  return example::read_mesh_file(context, path.string());
}

// The second-order elements of a file of the table, read from the file itself rather than by the host's reader: its
// vertices and its six-node triangles and nine-node quadrilaterals, each row on a line of its own. Empty for a file
// without them.
mesh_snapshot curved_elements_of(const std::string& text) {
  mesh_snapshot mesh;
  for (const auto& [keyword, corners, nodes] : {std::tuple{"TrianglesP2", 3, 3}, {"QuadrilateralsQ2", 4, 5}}) {
    if (text.find("\n" + std::string(keyword) + "\n") == std::string::npos) continue;
    for (const std::string& row : rows_of(text, keyword)) {
      std::istringstream in(row);
      mesh_element& element = mesh.elements.emplace_back();
      element.corners.resize(corners);
      element.extra.resize(nodes);
      for (int& corner : element.corners) in >> corner;
      for (int& node : element.extra) in >> node;
    }
  }
  if (!mesh.elements.empty()) mesh.points = written_coordinates(text);
  return mesh;
}

// The area of the surface that the elements describe by their shape functions, from the chords of a fine grid over
// each: a thousandth short of it at most.
double curved_area(const mesh_snapshot& mesh) {
  constexpr int kSteps = 64;
  const auto half_parallelogram = [](vec3 apex, vec3 a, vec3 b) { return 0.5 * norm(cross(a - apex, b - apex)); };
  double area = 0;
  for (const mesh_element& element : mesh.elements) {
    const bool is_triangle = element.corners.size() == 3;
    const auto at = [&](int i, int j) { return point_of(mesh, element, 1.0 * i / kSteps, 1.0 * j / kSteps); };
    for (int i = 0; i < kSteps; ++i) {
      for (int j = 0; j < kSteps && (!is_triangle || i + j < kSteps); ++j) {
        area += half_parallelogram(at(i, j), at(i + 1, j), at(i, j + 1));
        if (!is_triangle || i + j + 1 < kSteps) area += half_parallelogram(at(i + 1, j + 1), at(i, j + 1), at(i + 1, j));
      }
    }
  }
  return area;
}

// The area of the surface that an input describes: that of its curved elements where it has them, else that of its
// flat ones as the host reads them.
double input_area(vornix_context* context, const std::filesystem::path& path) {
  const mesh_snapshot curved = curved_elements_of(read_text(path));
  if (!curved.elements.empty()) return curved_area(curved);
  const vx_owned<vornix_mesh> input(read_checked(context, path));
  return measure(input.get()).area;
}

long peak_kilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Each row of the table is a test of its own, which the test runner may run beside the others.
class InputMeshRows : public testing::TestWithParam<input_case> {};

// The row's number and its file, as the test runner lists it.
std::string row_name(const testing::TestParamInfo<input_case>& row) {
  std::string name = std::to_string(row.index) + "_" + row.param.file;
  std::ranges::replace_if(name, [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
  return name;
}

INSTANTIATE_TEST_SUITE_P(InputMeshes, InputMeshRows, testing::ValuesIn(kCases), row_name);

TEST_P(InputMeshRows, AreSoundOrRefusedWithTheirReason) {
  const input_case& c = GetParam();
  vx_owned<vornix_context> context(vornix_context_new());
  const std::string refusal = reader_refusal(context.get(), path_of(c.file));
  if (c.reader_refusal) {
    EXPECT_NE(refusal.find(c.reader_refusal), std::string::npos) << refusal;
  } else {
    EXPECT_EQ(refusal, "");
  }
  if (c.expected == outcome::unread) return;
  const remesh_result result = remesh(c.reader_refusal ? read_unchecked : read_checked, c);
  EXPECT_LT(result.processor_seconds, kMostProcessorSeconds);
  EXPECT_LT(peak_kilobytes(), kMostKilobytes);
  if (c.reason) {
    EXPECT_EQ(result.status, c.status) << result.log;
    EXPECT_NE(result.log.find(c.reason), std::string::npos) << result.log;
  }
  if (c.expected == outcome::sound) {
    EXPECT_TRUE(result.status == VORNIX_OK || result.status == VORNIX_WARNING) << result.log;
    // Elements that still cross or touch make no sound surface.
    if (result.says_crossings_remain()) {
      EXPECT_EQ(result.status, VORNIX_WARNING);
    }
    // And a result that warns of nothing has no elements that cross, as a volume mesher downstream checks; TetGen
    // makes no volume of a plane mesh, whose crossings signed volumes find.
    if (result.status == VORNIX_OK) {
      const bool plane = std::ranges::all_of(result.mesh.points, [&](vec3 p) { return p.z == result.mesh.points[0].z; });
      EXPECT_EQ(plane ? count_crossings(result.mesh) : intersecting_pairs(result.mesh), 0)
          << "-1: TetGen is missing or failed (scripts/install-dependencies)";
    }
    mesh_report report = result.report;
    if (c.walls) {
      EXPECT_GT(report.nonmanifold_sides, 0);
      report.nonmanifold_sides = 0;
    }
    EXPECT_TRUE(c.closed ? is_sound_solid(report, c.euler_characteristic)
                         : is_sound_surface(report, c.euler_characteristic));
    EXPECT_GE(result.report.triangle_quality.min, c.least_quality);
    if (c.uncrossed) {
      EXPECT_EQ(intersecting_pairs(result.mesh), 0) << "-1: TetGen is missing or failed (scripts/install-dependencies)";
    }
    if (c.area > 0) {
      EXPECT_NEAR(result.report.area, c.area, 1e-9 * c.area);
    }
    if (c.most_fold > 0) {
      EXPECT_LE(most_folded_quadrangle(result.mesh), c.most_fold);
    }
    // Second-order elements fold nowhere, by their own shape functions.
    for (size_t i = 0; i < result.mesh.elements.size(); ++i) {
      const mesh_element& element = result.mesh.elements[i];
      if (!element.extra.empty()) {
        EXPECT_GT(least_shape_jacobian(result.mesh, element), 0) << "element " << i + 1;
      }
    }
    if (c.area_share > 0) {
      const double given = input_area(context.get(), path_of(c.file));
      EXPECT_NEAR(result.report.area, given, c.area_share * given);
    }
    if (c.volume != 0) {
      EXPECT_NEAR(result.report.volume, c.volume, 1e-9 * std::abs(c.volume));
    }
  }
}

// A required edge drawn on a face, along the sides of its elements or across them, is a line of the face's mesh, not
// a wire apart.
TEST(InputMeshes, ARequiredEdgeOnAFaceIsALineOfItsMesh) {
  for (const char* file : {"required_edge_across_face.mesh", "required_edge_across_triangles.mesh"}) {
    SCOPED_TRACE(file);
    const remesh_result result =
        remesh(read_checked, {file, {{"global_physical_size", "0.05r"}}, nullptr, outcome::sound});
    ASSERT_EQ(result.status, VORNIX_OK) << result.log;
    EXPECT_GT(result.report.edges, 0);
    EXPECT_EQ(result.report.wire_edges, 0);
  }
}

// The ring of 12 edges around the icosphere of sphere_ring_wire_untagged.mesh: its last 12 vertices and its edges.
constexpr int kSphereVertices = 642, kRingEdges = 12;

vornix_mesh* read_sphere_alone(vornix_context* context, const std::filesystem::path& path) {
  vornix_mesh* mesh = read_checked(context, path);
  vornix_mesh_set_edge_count(mesh, 0);
  vornix_mesh_set_vertex_count(mesh, kSphereVertices);
  return mesh;
}

vornix_mesh* read_with_the_ring_far_away(vornix_context* context, const std::filesystem::path& path) {
  vornix_mesh* mesh = read_checked(context, path);
  for (int v = kSphereVertices + 1; v <= kSphereVertices + kRingEdges; ++v) {
    vec3 p;
    vornix_mesh_get_vertex_coordinates(mesh, v, p.data());
    p.x += 1e5;
    vornix_mesh_set_vertex_coordinates(mesh, v, p.data());
  }
  return mesh;
}

// Tags the first `tagged` edges of the ring with `tag`.
template <int tagged, int tag>
vornix_mesh* read_with_the_ring_tagged(vornix_context* context, const std::filesystem::path& path) {
  vornix_mesh* mesh = read_checked(context, path);
  for (int e = 1; e <= tagged; ++e) vornix_mesh_set_edge_tag(mesh, e, tag);
  return mesh;
}

size_t occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// Free input edges without a tag would leave only their vertices in the result, which writes no mesh edge of a wire
// without a tag: they make no wire, and the run says once how many it left out and how to keep them. Left out, they
// set no size either: near the sphere or a thousand away, they leave the mesh of the sphere alone. Of a ring tagged
// on one half, that half stays a wire, whether tags are respected or ignored; tagged whole, the ring is kept and
// nothing is said.
TEST(InputMeshes, FreeEdgesWithoutATagAreLeftOutAndSaid) {
  const input_case sphere = {"sphere_ring_wire_untagged.mesh", {{"global_physical_size", "0.05r"}}, nullptr,
                             outcome::sound};
  const std::string left_out = "edges of the input mesh lie on no element and have no tag";
  const remesh_result alone = remesh(read_sphere_alone, sphere);
  ASSERT_EQ(alone.status, VORNIX_OK) << alone.log;
  for (const auto read : {read_checked, read_with_the_ring_far_away}) {
    const remesh_result ringed = remesh(read, sphere);
    EXPECT_EQ(ringed.status, VORNIX_OK) << ringed.log;
    EXPECT_EQ(occurrences(ringed.log, "12 " + left_out), 1u) << ringed.log;
    EXPECT_NE(ringed.log.find("Give them a tag to keep them as wires"), std::string::npos);
    EXPECT_TRUE(ringed.mesh == alone.mesh);
  }
  for (const char* tags : {"respect", "ignore"}) {
    SCOPED_TRACE(tags);
    input_case half = sphere;
    half.options.push_back({"tags", tags});
    const remesh_result ringed = remesh(read_with_the_ring_tagged<kRingEdges / 2, 5>, half);
    EXPECT_EQ(ringed.status, VORNIX_OK) << ringed.log;
    EXPECT_EQ(occurrences(ringed.log, "6 " + left_out), 1u) << ringed.log;
    EXPECT_TRUE(is_sound_solid(ringed.report, 2));
    EXPECT_GE(ringed.report.wire_edges, kRingEdges / 2);
    EXPECT_EQ(ringed.report.edge_tags, std::set<int>{5});
  }
  const remesh_result tagged = remesh(read_with_the_ring_tagged<kRingEdges, 1>, sphere);
  EXPECT_EQ(tagged.status, VORNIX_OK) << tagged.log;
  EXPECT_EQ(tagged.log.find(left_out), std::string::npos) << tagged.log;
  EXPECT_GE(tagged.report.wire_edges, kRingEdges);
}

// Merging short sides moves each vertex at most along its shortest side short enough to merge, lays no element on its
// neighbour and drags no ridge off its line, so the shape is kept: the cylinder keeps at least every other vertex of
// its 64-gon rims (a 32-gon has 0.64 % less area), the plate, every vertex of which is a corner of the box, its whole
// shape, and the torus, all of whose sides are short, chords at most twice as long. The run says how many vertices
// went and how far the farthest moved, or which sides it kept. A circle of short edges stays a circle.
TEST(InputMeshes, MergesOfShortSidesKeepTheShape) {
  const struct {
    const char* file;
    const char* resolution;
    double least_area, least_volume;  // fractions of the input's
    int euler_characteristic;
    const char* said;
  } cases[] = {
      {"cylinder64.mesh", "0.01", 0.98, 0.98, 2, "vertices, none moved further than"},
      {"plate_1e-3.mesh", "1e-4", 0.999, 0.999, 2, "were not merged, as merging them would fold the surface"},
      {"torus_written.mesh", "1e6", 0.95, 0.9, 0, "vertices, none moved further than"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    vx_owned<vornix_context> context(vornix_context_new());
    const vx_owned<vornix_mesh> input(read_checked(context.get(), path_of(c.file)));
    const mesh_report given = measure(input.get());
    const remesh_result result =
        remesh(read_checked, {c.file, {{"input_mesh_resolution_length", c.resolution}}, nullptr, outcome::sound});
    EXPECT_EQ(result.status, VORNIX_OK) << result.log;
    EXPECT_TRUE(is_sound_solid(result.report, c.euler_characteristic));
    EXPECT_GE(result.report.area, c.least_area * given.area);
    EXPECT_LE(result.report.area, 1.01 * given.area);
    EXPECT_GE(result.report.volume, c.least_volume * given.volume);
    EXPECT_LE(result.report.volume, 1.01 * given.volume);
    EXPECT_NE(result.log.find(c.said), std::string::npos) << result.log;
  }
  const remesh_result circle =
      remesh(read_checked, {"circle_wire.mesh", {{"input_mesh_resolution_length", "0.01"}}, nullptr, outcome::sound});
  EXPECT_EQ(circle.status, VORNIX_OK) << circle.log;
  EXPECT_GT(circle.report.wire_edges, 0);
  EXPECT_NE(circle.log.find("removed 58 vertices, none moved further than 0.0628"), std::string::npos) << circle.log;
}

// A band 1e-5 thick, a 32-gon of radius 1 and 0.2 high, whose rims are faces far thinner than a thousandth of their
// sides: every element there is a sliver, and stays one. Collapsed along the rims, their vertices slid round the
// corners of the 32-gon, and the elements, no longer slivers, lay off the rims in their planes, where no normal turns:
// 5.5 % more area in quad_dominant. In every mode the band keeps its area but for the sag of its chords.
TEST(InputMeshes, SliversOfAThinFaceStayOnIt) {
  vx_owned<vornix_context> context(vornix_context_new());
  const vx_owned<vornix_mesh> input(read_checked(context.get(), path_of("band_1e-5.mesh")));
  const double given = measure(input.get()).area;
  for (const char* generation : {"triangle", "quad_dominant", "full_quad"}) {
    SCOPED_TRACE(generation);
    const remesh_result result = remesh(
        read_checked, {"band_1e-5.mesh",
                       {{"global_physical_size", "0.05r"}, {"element_generation", generation}},
                       nullptr,
                       outcome::sound});
    EXPECT_EQ(result.status, VORNIX_OK) << result.log;
    EXPECT_TRUE(is_sound_solid(result.report, 0));
    EXPECT_NEAR(result.report.area, given, 0.005 * given);
    EXPECT_EQ(intersecting_pairs(result.mesh), 0) << "-1: TetGen is missing or failed (scripts/install-dependencies)";
  }
}

// A mesh of quadrilaterals only meshes every face that one of triangles does: the two lips of a slit, which join the
// same two points, bound a hole of the face that halving their segments must not close; and the open half icosphere,
// whose parameters squeeze the zigzag of its rim, is mended in space rather than given triangles.
TEST(InputMeshes, QuadrilateralsOnlyMeshEveryFace) {
  for (const char* file : {"sphere_vertex_split.mesh", "hemisphere_open.mesh"}) {
    SCOPED_TRACE(file);
    const input_case triangles = {file, {{"global_physical_size", "0.05r"}}, nullptr, outcome::sound};
    input_case quadrilaterals = triangles;
    quadrilaterals.options.push_back({"element_generation", "full_quad"});
    const remesh_result of_triangles = remesh(read_checked, triangles);
    const remesh_result of_quadrilaterals = remesh(read_checked, quadrilaterals);
    // The two copies of the split vertex touch, which is said.
    const vornix_status status = file == std::string("sphere_vertex_split.mesh") ? VORNIX_WARNING : VORNIX_OK;
    ASSERT_EQ(of_triangles.status, status) << of_triangles.log;
    EXPECT_EQ(of_quadrilaterals.status, status) << of_quadrilaterals.log;
    EXPECT_TRUE(is_sound_surface(of_quadrilaterals.report, 1));
    EXPECT_NEAR(of_quadrilaterals.report.area, of_triangles.report.area, 0.01 * of_triangles.report.area);
    EXPECT_GT(of_quadrilaterals.report.quadrangles, 20 * of_quadrilaterals.report.triangles);
  }
}

// A face of a noisy torus so narrow across its seam that both points of a seam bridge take the boundary vertices
// either side of a seam vertex: the bridge stops there, and the face is meshed like the others, closing the torus.
TEST(InputMeshes, AFaceNarrowAcrossItsSeamIsMeshedWithQuadrilaterals) {
  const input_case triangles = {"torus_noise_0.3.mesh", {{"global_physical_size", "0.1r"}}, nullptr, outcome::sound};
  input_case quadrilaterals = triangles;
  quadrilaterals.options.push_back({"element_generation", "full_quad"});
  const remesh_result of_triangles = remesh(read_checked, triangles);
  const remesh_result of_quadrilaterals = remesh(read_checked, quadrilaterals);
  ASSERT_EQ(of_triangles.status, VORNIX_OK) << of_triangles.log;
  EXPECT_EQ(of_quadrilaterals.status, VORNIX_OK) << of_quadrilaterals.log;
  const mesh_report& report = of_quadrilaterals.report;
  EXPECT_EQ(report.free_sides, 0);
  EXPECT_EQ(report.nonmanifold_sides, 0);
  EXPECT_EQ(report.misoriented_sides, 0);
  EXPECT_EQ(report.degenerate_elements, 0);
  EXPECT_NEAR(report.area, of_triangles.report.area, 0.01 * of_triangles.report.area);
  EXPECT_EQ(intersecting_pairs(of_quadrilaterals.mesh), 0)
      << "-1: TetGen is missing or failed (scripts/install-dependencies)";
}

// Out of the range of units in which the mesher holds sizes a model is refused, and within it the mesh does not
// depend on the unit. The units are powers of two, which round no coordinate: as many triangles must come out as in
// the unit, and none worse shaped; a contact that only the unit makes, found where none is, would bring in swaps
// and slivers. A decimal unit rounds every coordinate, and the fronts of the face mesher, which measure in single
// precision, part ways on that alone, by about 1 % of the triangles of these models.
TEST(InputMeshes, AreSoundInAnyUnitThatTheSizesAllowAndRefusedInOthers) {
  // Of the smallest triangle quality: where single precision runs short of the largest units, the mesh may differ in
  // its last digits.
  constexpr double kQualityDrift = 1e-3;
  const struct {
    input_case model;
    double least_sound, most_sound;  // scales
  } models[] = {
      {{"sphere.mesh", {}, nullptr, outcome::sound}, 1e-15, 1e20},
      {{"cone.mesh", {{"tags", "ignore"}}, nullptr, outcome::sound}, 1e-15, 1e20},
  };
  for (const auto& [model, least_sound, most_sound] : models) {
    SCOPED_TRACE(model.file);
    const remesh_result unit = remesh(read_checked, model);
    ASSERT_EQ(unit.status, VORNIX_OK) << unit.log;
    // From about 1e-30 to 1e30.
    for (const int exponent : {-100, -83, -66, -60, -53, -50, -27, 27, 50, 66, 73, 83, 100}) {
      const double scale = std::ldexp(1.0, exponent);
      SCOPED_TRACE(scale);
      const remesh_result scaled = remesh(read_checked, model, scale);
      if (scaled.status == VORNIX_ERROR) {
        EXPECT_TRUE(scale < least_sound || scale > most_sound);
        EXPECT_NE(scaled.log.find("lie outside the range"), std::string::npos) << scaled.log;
        continue;
      }
      ASSERT_TRUE(scaled.status == VORNIX_OK || scaled.status == VORNIX_WARNING) << scaled.log;
      EXPECT_TRUE(is_sound_solid(scaled.report, 2));
      EXPECT_EQ(scaled.report.triangles, unit.report.triangles);
      EXPECT_NEAR(scaled.report.triangle_quality.min, unit.report.triangle_quality.min, kQualityDrift);
    }
  }
}

// A mesh text with its vertices moved by `offset` on every axis. Its Vertices section comes first, each row on a line of
// its own.
std::string moved_text(const std::string& text, double offset) {
  std::istringstream in(text);
  std::string line, moved = kHeader;
  while (std::getline(in, line) && line != "Vertices") {
  }
  std::getline(in, line);
  moved += "Vertices\n" + line + "\n";
  for (int i = std::stoi(line); i > 0 && std::getline(in, line); --i) {
    std::istringstream row(line);
    vec3 p;
    std::string tag;
    row >> p.x >> p.y >> p.z >> tag;
    moved += number(p.x + offset) + " " + number(p.y + offset) + " " + number(p.z + offset) + " " + tag + "\n";
  }
  for (; std::getline(in, line);) moved += line + "\n";
  return moved;
}

// Far from the origin a mesh keeps the shape that it has at the origin, as long as the coordinates carry enough digits
// for the sizes; beyond, the model is refused. Two coordinates of 1e7 make a product that is rounded by about 0.01,
// as much as the area of a triangle a few tenths wide: an area taken from such products, of the corners in space or of
// their coordinates on a plane face, would unmake the cube's triangles or find them crossing. The cube's corners lie on
// whole numbers, which no offset of the list rounds, so the same mesh must come out; the offsets round the plate's,
// and its mesh may differ in a few triangles.
TEST(InputMeshes, AreMeshedAsAtTheOriginWhereverTheirDigitsAllowAndRefusedElsewhere) {
  // The points inside the faces are placed in coordinates that the offset rounds.
  constexpr double kQualityDrift = 0.01;
  mesher_run plate_run("plate");
  ASSERT_EQ(plate_run.compute({{"global_physical_size", "0.02r"}}), VORNIX_OK) << plate_run.log();
  const std::filesystem::path written = std::filesystem::path(testing::TempDir()) / "plate_of_4000_triangles.mesh";
  ASSERT_EQ(vornix_mesh_write_mesh(plate_run.mesh(), written.string().c_str()), VORNIX_OK);
  const struct {
    std::string text;  // at the origin
    double last_sound_offset;  // the smallest sizes, 0.17 and 0.32, hold to about 7.8e8 and 1.4e9
    int triangle_drift;
  } models[] = {
      {moved_text(read_text(kMeshes / "cube_offset_5e7.mesh"), -5e7), 7e8, 0},
      {read_text(written), 1e9, 10},
  };
  std::filesystem::remove(written);
  const std::filesystem::path file = std::filesystem::path(testing::TempDir()) / "moved.mesh";
  const auto mesh_at = [&](const std::string& text, double offset) {
    std::ofstream(file) << moved_text(text, offset);
    return remesh(read_checked, {file.c_str(), {{"global_physical_size", "0.05r"}}, nullptr, outcome::sound});
  };
  for (const auto& [text, last_sound_offset, triangle_drift] : models) {
    const remesh_result origin = mesh_at(text, 0);
    ASSERT_EQ(origin.status, VORNIX_OK) << origin.log;
    SCOPED_TRACE(origin.report.area);
    for (const double offset : {1e4, 1e7, 5e7, 1e8, 4e8, 7e8, 1e9, 3e9, 1e12}) {
      SCOPED_TRACE(offset);
      const remesh_result moved = mesh_at(text, offset);
      if (offset > last_sound_offset) {
        EXPECT_EQ(moved.status, VORNIX_ERROR);
        EXPECT_NE(moved.log.find("carry too few digits for the smallest size asked"), std::string::npos) << moved.log;
        continue;
      }
      EXPECT_EQ(moved.status, VORNIX_OK) << moved.log;
      EXPECT_EQ(moved.log.find("intersection(s) may be still present"), std::string::npos) << moved.log;
      EXPECT_TRUE(is_sound_solid(moved.report, origin.report.euler_characteristic));
      EXPECT_NEAR(moved.report.triangles, origin.report.triangles, triangle_drift);
      EXPECT_NEAR(moved.report.triangle_quality.min, origin.report.triangle_quality.min, kQualityDrift);
      EXPECT_NEAR(moved.report.area, origin.report.area, 1e-6 * origin.report.area);
    }
  }
  std::filesystem::remove(file);
}

// Two spheres, one a fiftieth smaller inside the other and turned, meshed so coarsely that their triangles cross: the
// corrections move vertices, insert them inside triangles and on the sides between patches, and in a small unit they
// do so as in the unit.
// The elements of a mesh that cross another, found by signed volumes alone, a quadrangle as the halves that bend it
// less (cut from its second corner when both bend alike), each element by its number among those of the mesh, from 1.
std::set<int> crossing_elements(const mesh_snapshot& mesh) {
  struct half {
    int element;
    test_triangle figure;
    std::array<int, 3> corners;
  };
  std::vector<half> halves;
  for (int i = 0; i < static_cast<int>(mesh.elements.size()); ++i) {
    const std::vector<int>& c = mesh.elements[i].corners;
    const auto add = [&](int a, int b, int d) {
      halves.push_back({i + 1, {mesh.vertex(a), mesh.vertex(b), mesh.vertex(d)}, {a, b, d}});
    };
    if (c.size() == 3) {
      add(c[0], c[1], c[2]);
      continue;
    }
    const auto bend = [&](int k) {  // the cosine between the halves on the diagonal from corner k
      const vec3 a = mesh.vertex(c[k]), b = mesh.vertex(c[(k + 1) % 4]), d = mesh.vertex(c[(k + 2) % 4]),
                 e = mesh.vertex(c[(k + 3) % 4]);
      const vec3 first = cross(b - a, d - a), second = cross(e - d, a - d);
      return dot(first, second) / std::sqrt(dot(first, first) * dot(second, second));
    };
    const int k = bend(0) > bend(1) ? 0 : 1;
    add(c[k], c[k + 1], c[k + 2]);
    add(c[k + 2], c[(k + 3) % 4], c[k]);
  }
  std::set<int> crossing;
  for (size_t i = 0; i < halves.size(); ++i) {
    for (size_t j = i + 1; j < halves.size(); ++j) {
      if (std::ranges::find_first_of(halves[i].corners, halves[j].corners) != halves[i].corners.end()) continue;
      if (cross_each_other(halves[i].figure, halves[j].figure)) crossing.insert({halves[i].element, halves[j].element});
    }
  }
  return crossing;
}

// Shells that the size leaves crossing, remeshed into triangles and into quadrangles: the count said is of the
// elements of the result that cross another, each quadrangle once, and the host is told which triangles they are.
TEST(InputMeshes, TheCrossingsThatRemainAreCountedOnTheResult) {
  const struct {
    const char* name;
    mesher_options options;
  } cases[] = {
      {"triangles", {{"global_physical_size", "0.2r"}}},
      {"quadrangles", {{"global_physical_size", "0.1r"}, {"element_generation", "full_quad"}}},
      {"fine quadrangles", {{"global_physical_size", "0.05r"}, {"element_generation", "full_quad"}}},
  };
  for (const auto& [name, options] : cases) {
    SCOPED_TRACE(name);
    mesher_run run;
    const vx_owned<vornix_mesh> input(read_checked(run.context(), path_of("nested_spheres.mesh")));
    ASSERT_EQ(run.set_mesh(input.get()), VORNIX_OK);
    mesher_options all = options;
    all.push_back({"physical_size_mode", "global"});
    ASSERT_GE(run.compute(all), VORNIX_OK) << run.log();
    const mesh_snapshot mesh = run.snapshot();
    const std::set<int> crossing = crossing_elements(mesh);
    ASSERT_FALSE(crossing.empty());

    const auto warnings = run.messages(3008100);
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_EQ(warnings[0].integers.at(0), static_cast<int>(crossing.size()));
    const int triangle_count = static_cast<int>(std::ranges::count_if(
        mesh.elements, [](const mesh_element& element) { return element.corners.size() == 3; }));
    std::set<int> listed;
    int32_t count = 0, triangle = 0;
    ASSERT_EQ(vornix_kelvra_get_intersecting_face_count(run.session(), &count), VORNIX_OK);
    for (int i = 1; i <= count; ++i) {
      ASSERT_EQ(vornix_kelvra_get_intersecting_face(run.session(), i, &triangle), VORNIX_OK);
      listed.insert(triangle);
    }
    std::set<int> crossing_triangles;
    std::ranges::copy_if(crossing, std::inserter(crossing_triangles, crossing_triangles.end()),
                         [&](int element) { return element <= triangle_count; });
    EXPECT_EQ(listed, crossing_triangles);
  }
}

// The halves of quadrilaterals that the self-intersection corrections leave cut are said with the triangles of the mesh
// handed over, whatever the passes after the corrections change in it: the optimisation and the suppression of
// slivers, or the cut of the quadrilaterals invalid as second-order elements. The cut of folded quadrilaterals, said
// after, adds two triangles each.
TEST(InputMeshes, QuadrilateralsLeftCutAreCountedOnTheResult) {
  const struct {
    const char* name;
    mesher_options options;
  } cases[] = {
      {"quadrilaterals and triangles", {{"element_generation", "quad_dominant"}}},
      {"second-order quadrilaterals", {{"element_generation", "full_quad"}, {"element_order", "quadratic"}}},
  };
  for (const auto& [name, options] : cases) {
    SCOPED_TRACE(name);
    mesher_run run;
    const vx_owned<vornix_mesh> input(read_checked(run.context(), path_of("torus_noise_0.3.mesh")));
    ASSERT_EQ(run.set_mesh(input.get()), VORNIX_OK);
    mesher_options all = options;
    all.insert(all.end(), {{"physical_size_mode", "global"}, {"global_physical_size", "0.05r"}});
    ASSERT_GE(run.compute(all), VORNIX_OK) << run.log();
    int folded_cut = 0;
    for (const recorded_message& message : run.messages(3008105)) folded_cut += 2 * message.integers.at(0);
    const auto said = run.messages(3008101);
    ASSERT_FALSE(said.empty()) << run.log();
    for (const recorded_message& message : said) {
      EXPECT_EQ(message.integers.at(1), run.report().triangles - folded_cut) << message.text;
    }
  }
}

// Required triangles of the input stay as given among quadrilaterals only, and the run says how many.
TEST(InputMeshes, RequiredTrianglesAmongQuadrilateralsOnlyAreCounted) {
  mesher_run run;
  const vx_owned<vornix_mesh> input(read_checked(run.context(), path_of("cube_required_all.mesh")));
  ASSERT_EQ(run.set_mesh(input.get()), VORNIX_OK);
  ASSERT_GE(run.compute({{"element_generation", "full_quad"}, {"physical_size_mode", "global"},
                         {"global_physical_size", "0.05r"}}),
            VORNIX_OK)
      << run.log();
  ASSERT_EQ(run.report().triangles, 12);
  int told = 0;
  for (const recorded_message& message : run.messages(3008101)) told += message.integers.at(0);
  EXPECT_EQ(told, 12) << run.log();
}

TEST(InputMeshes, CrossingShellsAreCorrectedAlikeInSmallUnits) {
  for (const char* size : {"0.2r", "0.1r"}) {
    SCOPED_TRACE(size);
    const input_case shells = {"nested_spheres.mesh",
                               {{"physical_size_mode", "global"}, {"global_physical_size", size}},
                               nullptr,
                               outcome::sound,
                               {},
                               nullptr,
                               4};
    const remesh_result unit = remesh(read_checked, shells);
    ASSERT_TRUE(unit.status == VORNIX_OK || unit.status == VORNIX_WARNING) << unit.log;
    // The input's inner shell pierces the outer one's flat triangles, so a mesh on them may cross where they do; a
    // crossing that is left is said.
    const int crossings = intersecting_pairs(unit.mesh);
    ASSERT_GE(crossings, 0) << "TetGen is missing or failed (scripts/install-dependencies)";
    if (crossings > 0) {
      EXPECT_TRUE(unit.says_crossings_remain()) << crossings << " crossing pairs\n" << unit.log;
    }
    for (const int exponent : {-27, -49}) {
      const double scale = std::ldexp(1.0, exponent);
      SCOPED_TRACE(scale);
      const remesh_result scaled = remesh(read_checked, shells, scale);
      EXPECT_EQ(scaled.status, unit.status) << scaled.log;
      EXPECT_EQ(scaled.says_crossings_remain(), unit.says_crossings_remain()) << scaled.log;
      EXPECT_TRUE(is_sound_solid(scaled.report, shells.euler_characteristic));
      EXPECT_EQ(scaled.report.triangles, unit.report.triangles);
      EXPECT_EQ(scaled.report.triangle_quality.min, unit.report.triangle_quality.min);
    }
  }
}

// What the example host prints for that file and those options, within a small address space. The C library keeps
// one allocation arena: in so small a space it cannot reserve one for each worker, and tries again at every
// allocation of a worker that has none, which spends a minute in the kernel before memory runs out.
std::string output_within_little_memory(const std::filesystem::path& file, const std::string& options = "") {
  constexpr int kAddressSpaceKilobytes = 1 << 17;
  const std::string command = "ulimit -v " + std::to_string(kAddressSpaceKilobytes) + "; MALLOC_ARENA_MAX=1 '" +
                              MESH_PROGRAM "' '" + file.string() + "' " + options + " 2>&1";
  std::FILE* output = popen(command.c_str(), "r");
  if (!output) return "cannot run " + command;
  std::string text;
  for (char line[1024]; std::fgets(line, sizeof line, output);) text += line;
  pclose(output);
  return text;
}

// The last line of that output.
std::string last_line_within_little_memory(const std::filesystem::path& file) {
  std::string text = output_within_little_memory(file);
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text.substr(text.rfind('\n') + 1) + "\n";
}

// A count that the rows do not fill reserves nothing, and rows that fill the memory are refused as memory, with the
// file and the line.
TEST(InputMeshes, CountsInAFileReserveNoMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer needs an address space of its own";
#endif
  for (const char* file : {"cube_vertexcount_5e8.mesh", "cube_trianglecount_2e9.mesh"}) {
    SCOPED_TRACE(file);
    const std::string last_line = last_line_within_little_memory(kMeshes / file);
    EXPECT_NE(last_line.find("bad "), std::string::npos) << last_line;
  }
  const std::filesystem::path many_rows = std::filesystem::path(testing::TempDir()) / "four_million_vertices.mesh";
  {
    constexpr int kVertices = 4'000'000;  // 32 MB of rows, read into four times as much
    std::ofstream out(many_rows);
    out << "MeshVersionFormatted 2\nDimension 3\nVertices\n" << kVertices << "\n";
    for (int i = 0; i < kVertices; ++i) out << "0 0 0 0\n";
    out << "End\n";
  }
  const std::string last_line = last_line_within_little_memory(many_rows);
  std::filesystem::remove(many_rows);
  EXPECT_NE(last_line.find(many_rows.string() + ":"), std::string::npos) << last_line;
  EXPECT_NE(last_line.find(": out of memory"), std::string::npos) << last_line;
}

// A run that memory fails says so, and in which step: of making a CAD of an input mesh, or of meshing it.
TEST(InputMeshes, ThatMemoryFailsSayWhere) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer needs an address space of its own";
#endif
  mesher_run sphere("sphere");
  ASSERT_EQ(sphere.compute({{"global_physical_size", "0.01r"}}), VORNIX_OK) << sphere.log();
  const std::filesystem::path fine = std::filesystem::path(testing::TempDir()) / "sphere_of_60000_triangles.mesh";
  ASSERT_EQ(vornix_mesh_write_mesh(sphere.mesh(), fine.string().c_str()), VORNIX_OK);
  const struct {
    std::filesystem::path file;
    const char* options;
    const char* said;
  } cases[] = {
      {fine, "", "error -3003000: Not enough memory to "},
      {kMeshes / "sphere.mesh", "global_physical_size=0.002r",
       "error -3001060: Unable to generate the mesh\nerror -3003000: Not enough memory to hold the elements that the sizes "
       "ask for\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file.filename().string() + " " + c.options);
    const std::string output = output_within_little_memory(c.file, c.options);
    EXPECT_NE(output.find("status=-5"), std::string::npos) << output;
    EXPECT_NE(output.find(c.said), std::string::npos) << output;
  }
  std::filesystem::remove(fine);
}

// A tube far thinner than the size that an update asks for: its faces, meshed with quadrilaterals only in the run, give
// up on them in the update, whose lines must then be cut again as in a run. Left as they were cut for quadrilaterals,
// they face lines that were not, and elements cut across the tube: three times its area, and no crossing.
TEST(InputMeshes, AnUpdateWhereFacesGiveUpOnQuadrilateralsCutsTheirLinesAgain) {
  sized_run run({{"use_dravel", "yes"}, {"updatable_meshing_mode", "yes"}, {"element_generation", "full_quad"}});
  const vx_owned<vornix_mesh> input(read_checked(run.context(), path_of("torus_thin_1e-4.mesh")));
  ASSERT_EQ(run.set_mesh(input.get()), VORNIX_OK);
  ASSERT_EQ(run.compute({{"global_physical_size", "0.003r"}}), VORNIX_OK) << run.log();
  ASSERT_TRUE(run.messages(3005322).empty());

  // A tenth of the diagonal of the model's box.
  ASSERT_EQ(run.update(run.space_map([](vec3) { return 0.28; })), VORNIX_OK) << run.log();
  EXPECT_FALSE(run.messages(3005322).empty());
  const mesh_report report = run.report();
  EXPECT_TRUE(is_sound_solid(report, 0));
  EXPECT_EQ(intersecting_pairs(run.snapshot()), 0);
  const double given = measure(input.get()).area;
  EXPECT_NEAR(report.area, given, 0.01 * given);
}

}  // namespace

namespace {

// A surface given by its corners and triangles, numbered from 1.
struct triangle_surface {
  std::vector<std::array<double, 3>> points;
  std::vector<std::array<int32_t, 3>> triangles;

  vornix_mesh* make(vornix_context* context) const {
    vornix_mesh* mesh = vornix_mesh_new_in_memory(context);
    vornix_mesh_set_vertex_count(mesh, static_cast<int32_t>(points.size()));
    for (size_t v = 0; v < points.size(); ++v) {
      vornix_mesh_set_vertex_coordinates(mesh, static_cast<int32_t>(v + 1), points[v].data());
    }
    vornix_mesh_set_triangle_count(mesh, static_cast<int32_t>(triangles.size()));
    for (size_t t = 0; t < triangles.size(); ++t) {
      vornix_mesh_set_triangle_vertices(mesh, static_cast<int32_t>(t + 1), triangles[t].data());
    }
    return mesh;
  }
  void add(const triangle_surface& other, double shift) {
    const int32_t offset = static_cast<int32_t>(points.size());
    for (auto p : other.points) points.push_back({p[0] + shift, p[1], p[2]});
    for (auto t : other.triangles) triangles.push_back({t[0] + offset, t[1] + offset, t[2] + offset});
  }
};

// A torus of n by m quadrilaterals cut into triangles, all facing out; or, with `twisted`, a Moebius strip of n by 2,
// whose last column joins its first upside down.
triangle_surface grid(int n, int m, bool twisted) {
  triangle_surface s;
  const double pi = std::numbers::pi;
  const int rows = twisted ? 3 : m;
  for (int i = 0; i < n; ++i) {
    const double u = 2 * pi * i / n;
    for (int j = 0; j < rows; ++j) {
      if (twisted) {
        const double w = (j - 1) * 0.5;
        s.points.push_back(
            {(2 + w * std::cos(u / 2)) * std::cos(u), (2 + w * std::cos(u / 2)) * std::sin(u), w * std::sin(u / 2)});
      } else {
        const double v = 2 * pi * j / m;
        s.points.push_back({(3 + std::cos(v)) * std::cos(u), (3 + std::cos(v)) * std::sin(u), std::sin(v)});
      }
    }
  }
  const auto at = [&](int i, int j) {
    if (twisted && i == n) return 1 + (rows - 1 - j);  // the first column, turned over
    return 1 + (i % n) * rows + (j % rows);
  };
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < (twisted ? rows - 1 : m); ++j) {
      s.triangles.push_back({at(i, j), at(i, j + 1), at(i + 1, j + 1)});
      s.triangles.push_back({at(i, j), at(i + 1, j + 1), at(i + 1, j)});
    }
  }
  return s;
}

// Two tetrahedra facing out that share the side from 1 to 2 and nothing else.
triangle_surface tetrahedra_on_one_side() {
  triangle_surface s;
  s.points = {{0, 0, 0}, {1, 0, 0}, {0.5, 1, 0}, {0.5, 0.4, 1}, {0.5, -1, 0}, {0.5, -0.4, -1}};
  s.triangles = {{1, 3, 2}, {1, 2, 4}, {2, 3, 4}, {3, 1, 4}, {1, 5, 2}, {1, 2, 6}, {2, 5, 6}, {5, 1, 6}};
  return s;
}

}  // namespace

// Only a surface with one side is called so: many shells, holes, sides of more than two elements, or elements turned
// over leave a surface two sides, and an open strip with one side is no closed surface to refuse.
TEST(InputMeshes, OnlyASurfaceWithOneSideIsSaidToHaveOne) {
  triangle_surface two_tori = grid(24, 8, false);
  two_tori.add(grid(24, 8, false), 10);
  triangle_surface turned = grid(24, 8, false);
  std::swap(turned.triangles[17][1], turned.triangles[17][2]);
  triangle_surface holed = grid(24, 8, false);
  holed.triangles.erase(holed.triangles.begin() + 40, holed.triangles.begin() + 42);
  std::swap(holed.triangles[17][1], holed.triangles[17][2]);
  struct fixture {
    const char* name;
    triangle_surface surface;
    int refusal;  // 0 for none
  };
  const fixture fixtures[] = {
      {"two tori", two_tori, 0},
      {"a torus with a triangle turned over", turned, -3002224},
      {"a holed torus with a triangle turned over", holed, 0},
      {"two tetrahedra on one side", tetrahedra_on_one_side(), 0},
      {"a Moebius strip", grid(48, 2, true), 0},
  };
  for (const fixture& f : fixtures) {
    SCOPED_TRACE(f.name);
    mesher_run run;
    vornix_mesh* mesh = f.surface.make(run.context());
    ASSERT_EQ(run.set_mesh(mesh), VORNIX_OK);
    const vornix_status status = run.compute({{"global_physical_size", "0.3"}});
    EXPECT_TRUE(run.messages(-3002227).empty()) << run.log();
    if (f.refusal != 0) {
      EXPECT_EQ(status, VORNIX_ERROR);
      EXPECT_EQ(run.messages(f.refusal).size(), 1u) << run.log();
    } else {
      EXPECT_EQ(status, VORNIX_OK) << run.log();
    }
    vornix_mesh_delete(mesh);
  }
}
