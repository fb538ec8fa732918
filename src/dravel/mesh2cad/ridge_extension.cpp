// Ridges found by angle and tags often stop short of closing a patch. They are continued along the straightest mesh
// edges, and given short branches square to them, as particular ridges.
#include "dravel/mesh2cad/patches.h"
#include "dravel/session.h"
#include "util/geometry.h"

namespace {

using edge_flag = dravel_mesh2cad_edge_flag;
using vertex_flag = dravel_mesh2cad_vertex_flag;

// A continuation must turn the incoming direction by just over a right angle at least.
const double kRightAngleCosine = std::cos(1.5707965);
constexpr double kNoCandidate = 5.0;
constexpr double kMaxTurn = 0.5;              // of |cos + 1|: 60 degrees
constexpr double kMaxPerpendicularity = 0.5;  // of |cos|
constexpr int kRecordingStep = 17;
constexpr int kBranchSteps = 4;
constexpr double kBranchLengthFactor = 10;
constexpr int kReportVerbosity = 20;

struct walk {
  int max_steps = 0;                // 0: unlimited
  bool only_from_junction = false;  // the walk runs only when the edge's first end has two ridges or more
  bool pass_through = false;        // stop above two ridges at a vertex, not above one
  bool turn_limit = false;          // stop where the straightest continuation turns by more than 60 degrees
  double max_step2 = 0;             // of each step's squared length; 0: unlimited
  bool record = false;              // every 17th vertex goes to the branch list
  bool untouched = true;            // out: no new edge was marked
};

bool stops_at(const dravel_mesh2cad_mesh& mesh, int vertex, const walk& w) {
  return mesh.vertex(vertex).ridge_count > (w.pass_through ? 2 : 1);
}

bool is_any_ridge(const dravel_mesh2cad_edge& edge) {
  return edge.flags.any(edge_flag::ridge, edge_flag::particular_ridge);
}

// A required or ridge input edge that bounds no face is a wire, with no surface to be continued across: an end of it
// that lies on no face is missing from the vertex graph.
bool bounds_faces(const dravel_mesh2cad_mesh& mesh, const dravel_mesh2cad_edge& edge) {
  return mesh.vertex_graph.contains(edge.vertices.a, edge.vertices.b);
}

// The neighbour that continues prev -> current the most straightly; 0 when none turns by more than a right angle.
int straightest(const dravel_mesh2cad_mesh& mesh, int current, int previous, double& best) {
  best = kNoCandidate;
  int chosen = 0;
  for (const int w : mesh.vertex_graph.row(current)) {
    if (w == previous) continue;
    const double c = vx_angle_cosine(mesh.at(w), mesh.at(current), mesh.at(previous));
    if (c < kRightAngleCosine && std::abs(c + 1) < best) best = std::abs(c + 1), chosen = w;
  }
  return chosen;
}

void record_vertex(dravel_mesh2cad_mesh& mesh, int vertex, double length2) {
  mesh.branches->vertices.push_back(vertex);
  mesh.branches->lengths[vertex] = length2;
}

// Answers VX_ERROR for a vertex outside the graph.
vx_status walk_side(dravel_mesh2cad_mesh& mesh, int start, int previous, int origin, walk& w, bool& closed) {
  if (stops_at(mesh, start, w)) return VX_OK;
  int current = start;
  for (int step = 1;; ++step) {
    if (mesh.vertex_graph.find_row(current) == 0) return VX_ERROR;
    if (stops_at(mesh, current, w)) return VX_OK;
    double turn = 0;
    const int chosen = straightest(mesh, current, previous, turn);
    if (chosen == 0 || (w.turn_limit && turn > kMaxTurn)) return VX_OK;
    const double length2 = distance2(mesh.at(current), mesh.at(chosen));
    if (w.max_step2 > 0 && length2 >= w.max_step2) return VX_OK;
    const int edge = dravel_mesh2cad_mesh_find_or_add_edge(mesh, {current, chosen});
    if (mesh.edge(edge).flags.none(edge_flag::particular_ridge)) {
      dravel_mesh2cad_mesh_mark_ridge(mesh, {current, chosen}, edge_flag::particular_ridge);
      w.untouched = false;
    }
    if (w.record && step % kRecordingStep == 0) record_vertex(mesh, current, length2);
    previous = std::exchange(current, chosen);
    if (chosen == origin) {
      closed = true;
      return VX_OK;
    }
    if (w.max_steps > 0 && step >= w.max_steps) return VX_OK;
  }
}

vx_status dravel_mesh2cad_mesh_extend_ridge(dravel_mesh2cad_mesh& mesh, vx_pair edge, walk& w) {
  w.untouched = true;
  if (w.only_from_junction && mesh.vertex(edge.a).ridge_count < 2) return VX_OK;
  bool closed = false;
  VX_TRY(walk_side(mesh, edge.a, edge.b, edge.a, w, closed));
  if (closed) return VX_OK;
  return walk_side(mesh, edge.b, edge.a, edge.a, w, closed);
}

void dravel_mesh2cad_mesh_new_branch_list(dravel_mesh2cad_mesh& mesh) {
  if (!mesh.branches)
    mesh.branches = vx_unique<dravel_mesh2cad_ridge_branches>(vx_new<dravel_mesh2cad_ridge_branches>());
  mesh.branches->vertices.clear();
  mesh.branches->lengths.resize(mesh.vertex_count() + 1, 0);
}

bool joined_by_ridge(const dravel_mesh2cad_mesh& mesh, int v, int w) {
  if (mesh.vertex(w).flags.none(vertex_flag::ridge)) return false;
  const int edge = dravel_mesh2cad_mesh_find_edge(mesh, {v, w});
  return edge != 0 && is_any_ridge(mesh.edge(edge));
}

// The branches of a vertex: across the ridge through it, and straight on from there.
struct branch_ends {
  int w1 = 0, w2 = 0, perpendicular = 0, opposite = 0;
};

bool find_ridge_neighbours(const dravel_mesh2cad_mesh& mesh, int v, branch_ends& ends) {
  int found = 0;
  for (const int w : mesh.vertex_graph.row(v)) {
    if (!joined_by_ridge(mesh, v, w)) continue;
    ++found;
    if (found == 1) ends.w1 = w;
    if (found == 2) ends.w2 = w;
  }
  return found == 2;
}

void find_branch_ends(const dravel_mesh2cad_mesh& mesh, int v, branch_ends& ends) {
  double best = kNoCandidate;
  for (const int w : mesh.vertex_graph.row(v)) {
    if (w == ends.w1 || w == ends.w2) continue;
    const double c = std::abs(vx_angle_cosine(mesh.at(w), mesh.at(v), mesh.at(ends.w1)));
    if (c < kMaxPerpendicularity && c < best) best = c, ends.perpendicular = w;
  }
  if (ends.perpendicular == 0) return;
  best = kNoCandidate;
  for (const int w : mesh.vertex_graph.row(v)) {
    if (w == ends.w1 || w == ends.w2 || w == ends.perpendicular) continue;
    const double c = vx_angle_cosine(mesh.at(w), mesh.at(v), mesh.at(ends.perpendicular));
    if (c < kRightAngleCosine && std::abs(c + 1) < best) best = std::abs(c + 1), ends.opposite = w;
  }
}

vx_status grow_branch(dravel_mesh2cad_mesh& mesh, int v, int end, double limit2) {
  if (end == 0 || !(limit2 > distance2(mesh.at(v), mesh.at(end)))) return VX_OK;
  dravel_mesh2cad_mesh_mark_ridge(mesh, {v, end}, edge_flag::particular_ridge);
  walk w{kBranchSteps, false, true, true, limit2, false};
  return dravel_mesh2cad_mesh_extend_ridge(mesh, {v, end}, w);
}

vx_status dravel_mesh2cad_mesh_branch_ridges(dravel_mesh2cad_mesh& mesh) {
  const vx_int_array recorded = mesh.branches->vertices;
  for (const int v : recorded) {
    const double length2 = mesh.branches->lengths[v];
    if (length2 == 0 || mesh.vertex(v).ridge_count != 2) continue;
    branch_ends ends;
    if (!find_ridge_neighbours(mesh, v, ends)) continue;
    find_branch_ends(mesh, v, ends);
    const double limit2 = kBranchLengthFactor * length2;
    VX_TRY(grow_branch(mesh, v, ends.perpendicular, limit2));
    VX_TRY(grow_branch(mesh, v, ends.opposite, limit2));
  }
  return VX_OK;
}

vx_status detect_particular_ridges(dravel_mesh2cad_mesh& mesh) {
  dravel_mesh2cad_mesh_new_branch_list(mesh);
  int ridges = 0, particular = 0;
  for (const dravel_mesh2cad_edge& edge : mesh.edges) {
    ridges += edge.flags.any(edge_flag::ridge);
    particular += edge.flags.any(edge_flag::particular_ridge) && edge.flags.none(edge_flag::ridge);
  }
  if (mesh.is_top_level() && mesh.session) {
    dravel_info(*mesh.session, kReportVerbosity, " detected %ld particular ridges\n", particular);
    dravel_info(*mesh.session, kReportVerbosity, " detected %ld ridges\n", ridges);
  }
  if (ridges > 0 || particular > 0) {
    // The walks append edges, which are visited too.
    for (int e = 1; e <= mesh.edge_count(); ++e) {
      if (!is_any_ridge(mesh.edge(e)) || !bounds_faces(mesh, mesh.edge(e))) continue;
      walk w{0, false, false, true, 0, true};
      VX_TRY(dravel_mesh2cad_mesh_extend_ridge(mesh, mesh.edge(e).vertices, w));
    }
  }
  return dravel_mesh2cad_mesh_branch_ridges(mesh);
}

}  // namespace

vx_status dravel_mesh2cad_mesh_detect_particular_ridges(dravel_mesh2cad_mesh& mesh) {
  if (!mesh.has(dravel_mesh2cad_mesh_flag::vertex_graph_built)) return VX_ERROR;
  return vx_guard([&] { return detect_particular_ridges(mesh); });
}

vx_status dravel_mesh2cad_mesh_insert_ridge(dravel_mesh2cad_mesh& mesh, vx_pair edge, bool& changed) {
  changed = true;
  if (!mesh.has(dravel_mesh2cad_mesh_flag::vertex_graph_built)) return VX_ERROR;
  return vx_guard([&] {
    dravel_mesh2cad_mesh_new_branch_list(mesh);
    const int existing = dravel_mesh2cad_mesh_find_edge(mesh, edge);
    const bool marked = existing == 0 || !is_any_ridge(mesh.edge(existing));
    if (marked) dravel_mesh2cad_mesh_mark_ridge(mesh, edge, edge_flag::particular_ridge);
    record_vertex(mesh, edge.a, distance2(mesh.at(edge.a), mesh.at(edge.b)));
    walk w{0, false, true, false, 0, true};
    VX_TRY(dravel_mesh2cad_mesh_extend_ridge(mesh, edge, w));
    if (!marked && w.untouched) {
      changed = false;
      return VX_OK;
    }
    return dravel_mesh2cad_mesh_branch_ridges(mesh);
  });
}
