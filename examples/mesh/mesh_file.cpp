#include "mesh_file.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace example {
namespace {

// Words of the file, with the number of the line each came from. Comments run from '#' to the end of the line.
class word_reader {
 public:
  explicit word_reader(const std::string& path) : file_(path), path_(path) {
    if (!file_) throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
  }

  bool next(std::string& word) {
    while (at_ >= line_.size() || line_.find_first_not_of(" \t\r", at_) == std::string::npos) {
      if (!std::getline(file_, line_)) return false;
      ++line_number_;
      line_ = line_.substr(0, line_.find('#'));
      at_ = 0;
    }
    const size_t start = line_.find_first_not_of(" \t\r", at_);
    const size_t end = std::min(line_.find_first_of(" \t\r", start), line_.size());
    word = line_.substr(start, end - start);
    at_ = end;
    return true;
  }

  std::string word(const char* what) {
    std::string w;
    if (!next(w)) fail(std::string("the file ends where ") + what + " was expected");
    return w;
  }

  // Numbers are read the same whatever the locale.
  template <class T>
  T number(const char* what) {
    const std::string w = word(what);
    T value{};
    const auto [end, error] = std::from_chars(w.data(), w.data() + w.size(), value);
    if (error != std::errc() || end != w.data() + w.size()) fail(std::string("bad ") + what + " \"" + w + "\"");
    return value;
  }

  int count(const char* what) {
    const int n = number<int>(what);
    if (n < 0) fail(std::string("negative ") + what);
    return n;
  }

  [[noreturn]] void fail(const std::string& complaint) const {
    throw std::runtime_error(path_ + ":" + std::to_string(line_number_) + ": " + complaint);
  }

 private:
  std::ifstream file_;
  std::string path_;
  std::string line_;
  size_t at_ = 0;
  int line_number_ = 0;
};

using element_setter = vornix_status (*)(vornix_mesh*, int32_t, const int32_t*);
using count_setter = vornix_status (*)(vornix_mesh*, int32_t);
using count_getter = vornix_status (*)(const vornix_mesh*, int32_t*);
using flag_setter = vornix_status (*)(vornix_mesh*, int32_t, int32_t);
using extra_setter = vornix_status (*)(vornix_mesh*, int32_t, int32_t, const int32_t*);

// A second-order row lists its corners first, then the nodes that curve it: one on each side, in the order of the
// sides, and a quadrilateral's centre last, as the library takes them. The library places the result's vertices on
// the surface that they curve.
struct element_section {
  int corners;
  int nodes;
  count_getter get_count;
  count_setter set_count;
  element_setter set_vertices;
  flag_setter set_tag;
  int32_t extra_kind = VORNIX_EXTRA_VERTICES_NONE;  // of the nodes after the corners
  extra_setter set_extra = nullptr;
};

struct flag_section {
  flag_setter set;
};

// The rows are all within the counts set first: only memory can fail them.
void store(const word_reader& in, vornix_status status) {
  if (status != VORNIX_OK) in.fail("out of memory");
}

// A coordinate that is not a finite number would pass for a point; it names its vertex instead.
double coordinate(word_reader& in, int vertex) {
  const double value = in.number<double>("coordinate");
  if (!std::isfinite(value))
    in.fail("vertex " + std::to_string(vertex) + " has a coordinate that is not a finite number");
  return value;
}

// The number of entities that the sections read so far gave, and that of a further section of n rows, which follows
// them: a file may give one kind in several sections, and every row counts, in the order of the file.
int first_after(const word_reader& in, int32_t before, int n) {
  if (n > std::numeric_limits<int32_t>::max() - before) in.fail("more rows than a mesh can number");
  return before + 1;
}

// Rows are kept as they are read and the count is set from them: the count that a file states reserves nothing, as
// the rows that follow may be far fewer. Vertices are numbered across sections, so a second section's first vertex
// follows the first section's last one, and elements name it by that number.
void read_vertices(word_reader& in, vornix_mesh* mesh, int dimension) {
  struct vertex {
    std::array<double, 3> xyz;
    int tag;
  };
  int32_t before = 0;
  store(in, vornix_mesh_get_vertex_count(mesh, &before));
  const int n = in.count("vertex count");
  const int first = first_after(in, before, n);
  std::vector<vertex> rows;
  for (int i = 0; i < n; ++i) {
    vertex& v = rows.emplace_back(vertex{{0, 0, 0}, 0});
    for (int k = 0; k < dimension; ++k) v.xyz[k] = coordinate(in, first + i);
    v.tag = in.number<int>("tag");
  }
  store(in, vornix_mesh_set_vertex_count(mesh, before + n));
  for (int i = 0; i < n; ++i) {
    store(in, vornix_mesh_set_vertex_coordinates(mesh, first + i, rows[i].xyz.data()));
    store(in, vornix_mesh_set_vertex_tag(mesh, first + i, rows[i].tag));
  }
}

// The library checks the vertex numbers; the reader only hands them over.
void read_elements(word_reader& in, vornix_mesh* mesh, const element_section& section) {
  int32_t before = 0;
  store(in, section.get_count(mesh, &before));
  const int n = in.count("element count");
  const int first = first_after(in, before, n);
  std::vector<int32_t> rows;  // the corners, the other nodes, then the tag, of each element
  const int row_size = section.nodes + 1;
  for (int i = 0; i < n; ++i) {
    for (int k = 0; k < section.nodes; ++k) rows.push_back(in.number<int32_t>("vertex number"));
    rows.push_back(in.number<int>("tag"));
  }
  store(in, section.set_count(mesh, before + n));
  for (int i = 0; i < n; ++i) {
    const int32_t* row = &rows[static_cast<size_t>(i) * row_size];
    store(in, section.set_vertices(mesh, first + i, row));
    if (section.set_extra) store(in, section.set_extra(mesh, first + i, section.extra_kind, row + section.corners));
    store(in, section.set_tag(mesh, first + i, row[section.nodes]));
  }
}

void read_flags(word_reader& in, vornix_mesh* mesh, const flag_section& section) {
  const int n = in.count("entity count");
  for (int i = 0; i < n; ++i) {
    if (section.set(mesh, in.number<int32_t>("entity number"), 1) != VORNIX_OK) in.fail("no such entity");
  }
}

}  // namespace

bool is_mesh_file(const std::string& path) { return path.size() > 5 && path.ends_with(".mesh"); }

vornix_mesh* read_mesh_file(vornix_context* context, const std::string& path) {
  word_reader in(path);
  std::unique_ptr<vornix_mesh, void (*)(vornix_mesh*)> mesh(vornix_mesh_new_in_memory(context), vornix_mesh_delete);
  if (!mesh) throw std::runtime_error("out of memory");
  const std::map<std::string, element_section, std::less<>> elements = {
      {"Edges",
       {2, 2, vornix_mesh_get_edge_count, vornix_mesh_set_edge_count, vornix_mesh_set_edge_vertices,
        vornix_mesh_set_edge_tag}},
      {"EdgesP2",
       {2, 3, vornix_mesh_get_edge_count, vornix_mesh_set_edge_count, vornix_mesh_set_edge_vertices,
        vornix_mesh_set_edge_tag, VORNIX_EXTRA_VERTICES_EDGE, vornix_mesh_set_edge_extra_vertices}},
      {"Triangles",
       {3, 3, vornix_mesh_get_triangle_count, vornix_mesh_set_triangle_count, vornix_mesh_set_triangle_vertices,
        vornix_mesh_set_triangle_tag}},
      {"TrianglesP2",
       {3, 6, vornix_mesh_get_triangle_count, vornix_mesh_set_triangle_count, vornix_mesh_set_triangle_vertices,
        vornix_mesh_set_triangle_tag, VORNIX_EXTRA_VERTICES_TRIANGLE, vornix_mesh_set_triangle_extra_vertices}},
      {"Quadrilaterals",
       {4, 4, vornix_mesh_get_quadrangle_count, vornix_mesh_set_quadrangle_count, vornix_mesh_set_quadrangle_vertices,
        vornix_mesh_set_quadrangle_tag}},
      {"QuadrilateralsQ2",
       {4, 9, vornix_mesh_get_quadrangle_count, vornix_mesh_set_quadrangle_count, vornix_mesh_set_quadrangle_vertices,
        vornix_mesh_set_quadrangle_tag, VORNIX_EXTRA_VERTICES_QUADRANGLE, vornix_mesh_set_quadrangle_extra_vertices}},
  };
  const std::map<std::string, flag_section, std::less<>> flags = {
      {"Corners", {vornix_mesh_set_vertex_corner_property}},
      {"Ridges", {vornix_mesh_set_edge_ridge_property}},
      {"RequiredVertices", {vornix_mesh_set_vertex_required_status}},
      {"RequiredEdges", {vornix_mesh_set_edge_required_status}},
      {"RequiredTriangles", {vornix_mesh_set_triangle_required_status}},
  };
  int dimension = 3;
  bool vertices_read = false;
  std::string keyword;
  // A file of many rows can fill the memory while its rows are kept: that is said with the line it was read at.
  try {
    while (in.next(keyword) && keyword != "End") {
      if (keyword == "MeshVersionFormatted") {
        in.number<int>("version");
      } else if (keyword == "Dimension") {
        dimension = in.number<int>("dimension");
        if (dimension != 2 && dimension != 3) in.fail("dimension " + std::to_string(dimension));
      } else if (keyword == "Vertices") {
        read_vertices(in, mesh.get(), dimension);
        vertices_read = true;
      } else if (const auto element = elements.find(keyword); element != elements.end()) {
        read_elements(in, mesh.get(), element->second);
      } else if (const auto flag = flags.find(keyword); flag != flags.end()) {
        read_flags(in, mesh.get(), flag->second);
      } else {
        in.fail("unknown section " + keyword);
      }
    }
  } catch (const std::bad_alloc&) {
    in.fail("out of memory");
  }
  if (!vertices_read) in.fail("no Vertices section");
  return mesh.release();
}

}  // namespace example
