// Input edges that bound no face are chained into free lines, each a simple chain between two line ends, which
// become CAD wires.
#include "dravel/mesh2cad/mesh2cad.h"
#include "util/geometry.h"

namespace {

using vertex_flag = dravel_mesh2cad_vertex_flag;

constexpr int kManyVertices = 500;
constexpr int kVerticesPerLine = 50;
constexpr int kFewLines = 10;
constexpr int kFirstPoints = 10;

struct line_builder {
  dravel_mesh2cad& context;
  dravel_mesh2cad_mesh& mesh;
  vx_int_array ends;
  vx_int_array marked;  // per vertex (from 1): on a free edge not chained yet
  int remaining = 0;
};

int edge_tag(const dravel_mesh2cad_mesh& mesh, int a, int b) {
  const int edge = mesh.edge_map.get({a, b});
  return edge != 0 ? mesh.edge(edge).tag : 0;
}

// Where a line cannot run on: a required vertex, a branch or an end, a vertex of a face, a change of tag, a turn.
bool is_line_end(const line_builder& b, int v) {
  const dravel_mesh2cad_mesh& mesh = b.mesh;
  if (mesh.vertex(v).flags.any(vertex_flag::required)) return true;
  const auto row = mesh.free_edge_graph.row(v);
  if (row.size() != 2) return true;
  if (mesh.vertex_graph.find_row(v) != 0) return true;
  const int a = *row.begin(), c = *std::next(row.begin());
  if (mesh.respects_tags() && edge_tag(mesh, v, a) != edge_tag(mesh, v, c)) return true;
  const double cosine = vx_angle_cosine(mesh.at(a), mesh.at(v), mesh.at(c));
  return cosine >= 0 && cosine <= dravel_mesh2cad_cosine(b.context.ridge_angle);
}

void make_end(line_builder& b, int v) {
  b.mesh.vertex(v).flags.set(vertex_flag::corner);
  b.ends.push_back(v);
}

void unmark(line_builder& b, int v) {
  if (b.marked[v] == 0) return;
  b.marked[v] = 0;
  --b.remaining;
}

void find_line_ends(line_builder& b) {
  const dravel_mesh2cad_mesh& mesh = b.mesh;
  for (int row = 1; row <= mesh.free_edge_graph.row_count(); ++row) {
    const int v = mesh.free_edge_graph.first(row);
    b.marked[v] = 1;
    ++b.remaining;
    if (is_line_end(b, v)) make_end(b, v);
  }
  if (b.ends.empty() && mesh.free_edge_graph.row_count() > 0) make_end(b, mesh.free_edge_graph.first(1));
}

// The first neighbour of `current` along an edge not chained yet, other than `previous`; 0 when none.
int next_vertex(const line_builder& b, int current, int previous) {
  for (const int n : b.mesh.free_edge_graph.row(current)) {
    if (n != previous && b.context.used_line_edges.find_unordered({current, n}) == 0) return n;
  }
  return 0;
}

void add_point(dravel_mesh2cad_line& line, const dravel_mesh2cad_mesh& mesh, int v) {
  line.points.push_back(mesh.at(v));
  line.vertices.push_back(v);
}

// Chains the lines that start at the end, one after the other, until none is left there.
void walk_from(line_builder& b, int start) {
  dravel_mesh2cad_mesh& mesh = b.mesh;
  for (;;) {
    dravel_mesh2cad_line line;
    line.first = start;
    line.points.reserve(kFirstPoints);
    line.vertices.reserve(kFirstPoints);
    add_point(line, mesh, start);
    int current = start, previous = 0;
    for (;;) {
      const int n = next_vertex(b, current, previous);
      if (n == 0) return;  // the record is dropped
      const bool last = mesh.vertex(n).flags.any(vertex_flag::corner);
      add_point(line, mesh, n);
      b.context.used_line_edges.insert_unordered({current, n});
      unmark(b, current);
      unmark(b, n);
      if (line.count() == 2) line.tag = edge_tag(mesh, line.first, n);
      if (last) {
        line.last = n;
        b.context.free_lines.push_back(std::move(line));
        break;
      }
      previous = std::exchange(current, n);
    }
  }
}

int lowest_marked(const line_builder& b) {
  for (int v = 1; v < vx_count(b.marked); ++v) {
    if (b.marked[v] != 0) return v;
  }
  return 0;
}

void build_free_lines(dravel_mesh2cad& context) {
  dravel_mesh2cad_mesh& mesh = *context.structure;
  const int vertices = mesh.vertex_count();
  context.free_lines.clear();
  context.free_lines.reserve(vertices >= kManyVertices ? vertices / kVerticesPerLine : kFewLines);
  context.used_line_edges = vx_pair_hash(std::max(11, mesh.edge_count() / 100));
  line_builder b{context, mesh};
  b.marked.assign(vertices + 1, 0);
  find_line_ends(b);
  for (size_t i = 0;; ++i) {
    if (i == b.ends.size()) {
      // What is left are loops without an end: each starts and ends at its lowest vertex.
      const int loop = b.remaining > 0 ? lowest_marked(b) : 0;
      if (loop == 0) break;
      make_end(b, loop);
    }
    walk_from(b, b.ends[i]);
  }
  context.used_line_edges = {};
}

}  // namespace

vx_status dravel_mesh2cad_build_free_lines(dravel_mesh2cad& context) {
  if (!context.structure) return VX_ERROR;
  if (context.structure->edge_count() == 0) return VX_OK;
  return vx_guard([&] { build_free_lines(context); });
}
