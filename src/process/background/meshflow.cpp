#include "process/background/meshflow.h"

#include "process/background/flow_lines.h"
#include "process/evaluation.h"
#include "process/process.h"
#include "util/format.h"
#include "util/heapsort.h"

namespace {

// A metric's priority tells what its axes are worth.
constexpr uint32_t kUnset = kelvra_priority_default;
constexpr uint32_t kPropagated = kelvra_priority_geometric;
constexpr uint32_t kFixed = kelvra_priority_imposed;

constexpr double kDeviationPenalty = 5;
constexpr double kGreatestDeviationShare = 0.1;  // of the line's length
constexpr double kLeastLengthShare = 0.01;       // of the boundary's
constexpr double kDominantShare = 0.25;          // of the boundary's length: a line that scores more leads alone
constexpr double kLeastScoreShare = 0.2;         // of the top score

constexpr double kAxisTolerance = 0.001;
constexpr int kMaxSweeps = 500;

using line_list = vx_vector<kelvra_meshflow_line>;

kelvra_metric& metric_of(kelvra_discrete_face& background, int v) { return background.sizes[v - 1].metric; }

// ---- Normals ----

vx_status make_tangent(kelvra_metric& metric, const vec3& normal) {
  if (norm2(cross(metric.axis(0), normal)) == 0) metric.axis1 = metric.axis2;
  const vec3 across = cross(metric.axis(0), normal);
  if (norm2(across) == 0) return VX_ERROR;
  metric.axis2 = narrow(normalized(across));
  return VX_OK;
}

// Finds the normals, by vertex number, and turns the second axis of every metric into the surface. A point without
// regular derivatives leaves the metrics as they are, and the normals from there on at zero.
vx_status kelvra_meshflow_normals(kelvra_face& face, vx_vector<vec3>& normals) {
  kelvra_discrete_face& background = *face.background;
  const int count = background.mesh.vertex_count();
  normals.resize(count + 1);
  for (int v = 1; v <= count; ++v) {
    kelvra_surface_derivatives derivatives;
    bool regular = false;
    const vx_status status = kelvra_eval_regular_derivatives(face, background.mesh.uv_of(v), derivatives, regular);
    if (status != VX_OK || !regular) {
      kelvra_say(*face.model->process, status != VX_OK ? "Error in the derivative" : "Error from derivative");
      return status;
    }
    normals[v] = normalized(cross(derivatives.su, derivatives.sv));
    if (normals[v] == vec3{}) return VX_ERROR;
  }
  for (int v = 1; v <= count; ++v) VX_TRY(make_tangent(metric_of(background, v), normals[v]));
  return VX_OK;
}

// ---- The lines that lead ----

double merit_of(const kelvra_meshflow_line& line) { return line.length - kDeviationPenalty * line.deviation; }

// Fixes the metrics along the long and straight lines, and frees those along the others.
void kelvra_meshflow_select_lines(kelvra_discrete_face& background, const line_list& lines) {
  double total_length = 0;
  for (const kelvra_meshflow_line& line : lines) total_length += line.length;

  struct ranked_line {
    double score;
    std::span<const int> vertices;
  };
  vx_vector<ranked_line> ranking;
  for (const kelvra_meshflow_line& line : lines) {
    const bool unfit =
        line.deviation > kGreatestDeviationShare * line.length || line.length < kLeastLengthShare * total_length;
    ranking.push_back({unfit ? 0 : merit_of(line), line.vertices});
  }
  vx_heapsort_descending(ranking, [](const ranked_line& line) { return line.score; });

  for (const ranked_line& line : ranking) {
    const ranked_line& top = ranking.front();
    const bool kept =
        top.score > kDominantShare * total_length ? &line == &top : line.score > kLeastScoreShare * top.score;
    for (const int v : kept ? line.vertices.subspan(1, line.vertices.size() - 2) : line.vertices) {
      metric_of(background, v).priority = kept ? kFixed : kUnset;
    }
  }
}

vec3 leading_direction(const kelvra_discrete_face& background, const line_list& lines) {
  const auto best = std::ranges::max_element(lines, {}, merit_of);
  if (best == lines.end() || !(merit_of(*best) > 0)) return {1, 0, 0};
  return normalized(background.point(best->vertices.back()) - background.point(best->vertices.front()));
}

// For the inner vertices that the propagation will not reach.
void kelvra_meshflow_init_frames(kelvra_discrete_face& background, const vec3& direction) {
  for (int v = background.mesh.edge_vertex_count + 1; v <= background.mesh.vertex_count(); ++v) {
    kelvra_metric& metric = metric_of(background, v);
    if (metric.priority != kUnset) continue;
    const vec3 normal = normalized(metric.axis(2));
    const vec3 along = normalized(direction - dot(direction, normal) * normal);
    const vec3 across = normalized(cross(normal, along));
    if (across == vec3{}) continue;
    metric.axis1 = narrow(along);
    metric.axis2 = narrow(across);
  }
}

// ---- Propagation ----

// The edges of the face's triangles, front after front from the boundary.
vx_edge_hash kelvra_meshflow_order_edges(const kelvra_discrete_face& background) {
  const kelvra_face_local_mesh& mesh = background.mesh;
  vx_int_set queue(mesh.active_count);
  for (int t = 1; t <= mesh.active_count; ++t) {
    if (std::ranges::min(background.corners(t)) <= mesh.edge_vertex_count) queue.add(t);
  }
  vx_edge_hash edges(2 * mesh.active_count);
  for (int head = 1; head <= queue.size(); ++head) {
    const int t = queue.key(head);
    const auto corners = background.corners(t);
    for (int k = 0; k < 3; ++k) edges.add({corners[k], corners[(k + 1) % 3]});
    for (const int n : background.neighbours(t)) {
      if (n != 0 && n <= mesh.active_count) queue.add(n);
    }
  }
  return edges;
}

class propagation {
 public:
  explicit propagation(kelvra_discrete_face& background)
      : background_(background), edges_(kelvra_meshflow_order_edges(background)) {}

  // Hands axes to the vertices that have none, one edge further with each sweep.
  void spread() {
    sweep_until_settled([&](int i, int j) {
      if (changed_at_[i] != sweep_ && changed_at_[j] != sweep_) hand_over(i, j);
    });
  }

  // Evens out the axes of neighbours, wherever something has just changed.
  void smooth() {
    sweep_until_settled([&](int i, int j) {
      if (std::max(changed_at_[i], changed_at_[j]) >= sweep_ - 1 && !hand_over(i, j)) blend(i, j);
    });
  }

 private:
  template <class Relax>
  void sweep_until_settled(Relax relax) {
    changed_at_.assign(background_.mesh.vertex_count() + 1, 0);
    last_change_ = 0;
    for (sweep_ = 1; sweep_ <= kMaxSweeps && last_change_ == sweep_ - 1; ++sweep_) {
      for (const auto [i, j] : edges_) relax(i, j);
    }
  }

  void assign(int v, kelvra_metric metric) {
    metric.priority = kPropagated;
    metric_of(background_, v) = metric;
    changed_at_[v] = last_change_ = sweep_;
  }

  // False when both ends have their axes already.
  bool hand_over(int from, int to) {
    if (metric_of(background_, from).priority == kUnset) std::swap(from, to);
    const kelvra_metric& source = metric_of(background_, from);
    kelvra_metric target = metric_of(background_, to);
    if (target.priority != kUnset) return false;
    if (source.priority == kUnset) return true;
    kelvra_metric_intersect(source, target, target);
    assign(to, target);
    return true;
  }

  void blend(int i, int j) {
    const kelvra_metric &first = metric_of(background_, i), &second = metric_of(background_, j);
    if (!kelvra_metric_axes_differ(first, second, kAxisTolerance)) return;
    kelvra_metric blended;
    kelvra_metric_blend_axes(first, second, blended);
    for (const int v : {i, j}) {
      if (metric_of(background_, v).priority == kPropagated) assign(v, blended);
    }
  }

  kelvra_discrete_face& background_;
  const vx_edge_hash edges_;
  vx_vector<int> changed_at_;  // by vertex number, the last sweep that changed it
  int sweep_ = 0, last_change_ = 0;
};

}  // namespace

vx_status kelvra_meshflow_compute(kelvra_face& face) {
  if (!face.background) return VX_ERROR;
  kelvra_discrete_face& background = *face.background;
  VX_TRY(kelvra_discrete_face_build_adjacency(background));

  vx_vector<vec3> normals;
  VX_TRY(kelvra_meshflow_normals(face, normals));
  const line_list lines = kelvra_meshflow_build_lines(background, normals);
  kelvra_meshflow_select_lines(background, lines);
  kelvra_meshflow_init_frames(background, leading_direction(background, lines));

  propagation flow(background);
  flow.spread();
  flow.smooth();
  return VX_OK;
}
