/*
 * Cuts the boundary of a background into lines that run from one cut vertex to the next. The
 * boundary's segments become neighbour lists, corners and junctions decide where to cut, and a
 * walk from the cut vertices collects the lines. Long lines are then split where the angle between
 * chords jumps, and the final pieces are measured. Cuts must be marked before the walk, and
 * lengths taken after the splits. Vertex numbers count from 1.
 */
#include "process/background/flow_lines.h"

#include "util/geometry.h"

namespace {

// A vertex is a corner when its chords are not opposite, and the plane that they span is not normal to the surface.
constexpr double kOppositeCosine = -0.999;
// A sine, about 1.15 degrees. Where a line bends only with the surface, the plane of its chords
// holds the normal, so the product is near 0 and the vertex is no corner.
constexpr double kLeastLean = 0.02;
constexpr double kWidestSharpAngle = vx_radians(140);

// A line is split where its angle jumps, unless that leaves a short part.
constexpr int kLeastSplitVertices = 10;
constexpr double kLeastAngleRatio = 0.95;
constexpr double kGreatestAngleRatio = 1.05;
constexpr double kLeastPartShare = 0.23;

// The unit vectors from a vertex to two others.
struct chords {
  vec3 first, second;

  chords(const kelvra_discrete_face& background, int a, int v, int b)
      : first(normalized(background.point(a) - background.point(v))),
        second(normalized(background.point(b) - background.point(v))) {}
  double angle() const { return std::acos(std::clamp(dot(first, second), -1.0, 1.0)); }
};

class boundary_cutter {
 public:
  explicit boundary_cutter(const kelvra_discrete_face& background)
      : background_(background), count_(background.mesh.edge_vertex_count), neighbours_(count_ + 1), cut_(count_ + 1) {
    for (const auto [a, b] : background.mesh.origins->segment_edges.keys()) {
      neighbours_[a].push_back(b);
      neighbours_[b].push_back(a);
    }
  }

  // At sharp angles and junctions, and where a straight stretch begins.
  void mark_cuts(std::span<const vec3> normals) {
    vx_vector<bool> corner(count_ + 1);
    for (int v = 1; v <= count_; ++v) corner[v] = is_corner(v, normals[v]);
    for (int v = 1; v <= count_; ++v) {
      const bool next_to_corner = std::ranges::any_of(neighbours_[v], [&](int w) -> bool { return corner[w]; });
      // The count is tested first because chords_at reads two neighbours.
      cut_[v] =
          neighbours_[v].size() != 2 || chords_at(v).angle() <= kWidestSharpAngle || (next_to_corner && !corner[v]);
    }
  }

  vx_vector<kelvra_meshflow_line> walk_lines() const {
    vx_vector<kelvra_meshflow_line> lines;
    vx_edge_hash last_segments;  // from which a line would be walked again, backwards
    for (int start = 1; start <= count_; ++start) {
      if (!cut_[start]) continue;
      for (const int second : neighbours_[start]) {
        if (last_segments.contains({start, second})) continue;
        const vx_vector<int>& vertices = lines.emplace_back(walk(start, second)).vertices;
        // A line between two cuts can be entered from either end. Its last segment, stored
        // backwards, makes the later start skip it; a loop with a single cut is likewise walked
        // once.
        last_segments.add({vertices.back(), vertices[vertices.size() - 2]});
      }
    }
    return lines;
  }

 private:
  chords chords_at(int v) const { return {background_, neighbours_[v][0], v, neighbours_[v][1]}; }

  bool is_corner(int v, const vec3& normal) const {
    if (neighbours_[v].size() != 2) return true;
    const auto [first, second] = chords_at(v);
    if (first == vec3{} || second == vec3{}) return true;
    return dot(first, second) > kOppositeCosine && std::abs(dot(normalized(cross(first, second)), normal)) > kLeastLean;
  }

  // `previous` must be a cut vertex. An uncut vertex has exactly two neighbours, so the walk
  // cannot branch and ends at the latest where it began.
  kelvra_meshflow_line walk(int previous, int v) const {
    kelvra_meshflow_line line{{previous, v}};
    while (!cut_[v]) {
      previous = std::exchange(v, neighbours_[v][neighbours_[v][0] != previous ? 0 : 1]);
      line.vertices.push_back(v);
    }
    return line;
  }

  const kelvra_discrete_face& background_;
  const int count_;
  vx_vector<vx_vector<int>> neighbours_;  // along the boundary, by vertex number
  vx_vector<bool> cut_;
};

// The position at which to split the line, or 0.
int find_angle_jump(const kelvra_discrete_face& background, const vx_vector<int>& vertices) {
  const int count = vx_count(vertices);
  if (count < kLeastSplitVertices) return 0;
  const auto angle_at = [&](int k) {
    return chords(background, vertices[k - 1], vertices[k], vertices[k + 1]).angle();
  };
  double reference = angle_at(2);
  for (int k = 3; k <= count - 4; ++k) {
    const double angle = angle_at(k);
    // With a reference of 170 degrees, an angle below 161.5 or above 178.5 jumps.
    const bool jumps = angle < kLeastAngleRatio * reference || angle > kGreatestAngleRatio * reference;
    // Both parts hold vertex k, so they have k + 1 and count - k vertices. Of 20 vertices, k = 3
    // leaves 4, a share of 0.2, and is refused; k = 4 leaves 5, or 0.25, and passes.
    if (jumps && 1.0 * std::min(k + 1, count - k) / count > kLeastPartShare) return k;
    reference = angle;
  }
  return 0;
}

void split_at_angle_jumps(const kelvra_discrete_face& background, vx_vector<kelvra_meshflow_line>& lines) {
  // The list grows meanwhile, so a rest is searched in its turn and may be split again.
  for (size_t i = 0; i < lines.size(); ++i) {
    vx_vector<int>& vertices = lines[i].vertices;
    const int k = find_angle_jump(background, vertices);
    if (k == 0) continue;
    kelvra_meshflow_line rest{{vertices.begin() + k, vertices.end()}};
    vertices.resize(k + 1);
    // This may move the lines in memory, so `vertices` must not be used after it.
    lines.push_back(std::move(rest));
  }
}

double deviation_of(const kelvra_discrete_face& background, const vx_vector<int>& vertices) {
  const vec3 first = background.point(vertices.front()), last = background.point(vertices.back());
  double deviation = 0;
  for (size_t k = 1; k + 1 < vertices.size(); ++k) {
    const vec3 point = background.point(vertices[k]);
    double t;
    vx_point_segment_dist2(point, first, last, t);
    if (t <= 0 || t >= 1) return vx_infinity;
    // Only the offset along this axis counts, so a bulge along the surface normal adds nothing.
    const vec3 across = normalized(background.size(vertices[k]).metric.axis(1));
    deviation = std::max(deviation, std::abs(dot(lerp(first, last, t) - point, across)));
  }
  return deviation;
}

void measure(const kelvra_discrete_face& background, kelvra_meshflow_line& line) {
  line.deviation = deviation_of(background, line.vertices);
  for (size_t k = 1; k < line.vertices.size(); ++k) {
    line.length += distance(background.point(line.vertices[k - 1]), background.point(line.vertices[k]));
  }
}

}  // namespace

vx_vector<kelvra_meshflow_line> kelvra_meshflow_build_lines(const kelvra_discrete_face& background,
                                                            std::span<const vec3> normals) {
  boundary_cutter cutter(background);
  cutter.mark_cuts(normals);
  vx_vector<kelvra_meshflow_line> lines = cutter.walk_lines();
  split_at_angle_jumps(background, lines);
  for (kelvra_meshflow_line& line : lines) measure(background, line);
  return lines;
}
