// Cuts the lines to size, or where the host imposes vertices.
#include "generate/lines/report.h"
#include "generate/lines/segments.h"
#include "generate/lines/stages.h"
#include "util/cad_access.h"
#include "util/heapsort.h"
#include "util/machine.h"

namespace {

constexpr int kIncoherentSizeMessage = 4202;
constexpr int kLeastSegmentsOfLoop = 3;
constexpr int kLeastSegmentsOfQuadLoop = 6;
constexpr int kLeastSegmentsOfDoubleEdge = 2;
// Halved for quadrilaterals, two lines of two segments between the same points would bound nothing.
constexpr int kLeastSegmentsOfQuadDoubleEdge = 4;
constexpr int kVerticesPerPoll = 1 << 14;  // made by the cuts, on lines of any length
constexpr int kLineCutCost = 8;            // what cutting a line costs beyond its vertices, in vertices

// Cuts a line of one segment at increasing lengths from its start.
class line_cutter {
 public:
  line_cutter(kelvra_dcm& dcm, kelvra_dcm_line& line) : dcm_(dcm), rest_(line.head) {}

  vx_status cut_at(double arc) { return kelvra_dcm_split(dcm_, *rest_, arc - std::exchange(arc_, arc), rest_); }

 private:
  kelvra_dcm& dcm_;
  kelvra_dcm_segment* rest_;
  double arc_ = 0;
};

// ---- Imposed vertices ----

vx_status read_vertex(const vornix_dcad_edge_discretization* discretization, int i, double& t, vec3& xyz) {
  return vornix_dcad_edge_discretization_get_vertex_coordinates(discretization, i, &t, nullptr, xyz.data());
}

vx_status read_vertex(const vornix_dcad_wire_discretization* discretization, int i, double& t, vec3& xyz) {
  return vornix_dcad_wire_discretization_get_vertex_coordinates(discretization, i, &t, xyz.data());
}

// The first and the last of the `count` vertices are the line's own ends, unless the host declares them free.
template <class Discretization>
vx_status cut_at_imposed_vertices(kelvra_dcm& dcm, kelvra_dcm_line& line, const Discretization* discretization,
                                  int count, vx_status (*query_property)(const Discretization*, int32_t, int32_t*)) {
  const int first = vx_get(query_property, discretization, VORNIX_DISCRETIZATION_FREE_START) ? 1 : 2;
  const int last = vx_get(query_property, discretization, VORNIX_DISCRETIZATION_FREE_END) ? count : count - 1;
  const kelvra_dcm_support& support = line.support;
  line_cutter cutter(dcm, line);
  for (int i = first, j = 1; i <= last; ++i) {
    double t = 0;
    vec3 xyz;
    VX_TRY(read_vertex(discretization, i, t, xyz));
    if (!is_finite(xyz)) return VX_ERROR;
    while (j < support.count - 1 && support.parameters[j] < t) ++j;
    VX_TRY(cutter.cut_at(support.arcs()[j - 1] + distance(xyz, support.xyz(j - 1))));
  }
  return VX_OK;
}

vx_status kelvra_dcm_impose_edge_discretization(kelvra_dcm& dcm, kelvra_dcm_edge& use) {
  vornix_dcad_edge_discretization* discretization = nullptr;
  VX_TRY(vornix_dcad_query_edge_discretization(dcm.settings.dcad, use.handle, &discretization));
  return cut_at_imposed_vertices(dcm, use, discretization,
                                 vx_get(vornix_dcad_edge_discretization_get_vertex_count, discretization),
                                 vornix_dcad_edge_discretization_query_property);
}

vx_status kelvra_dcm_impose_wire_discretization(kelvra_dcm& dcm, kelvra_dcm_wire& wire) {
  vornix_dcad_wire_discretization* discretization = nullptr;
  VX_TRY(vornix_dcad_query_wire_discretization(dcm.settings.dcad, wire.handle, &discretization));
  return cut_at_imposed_vertices(dcm, wire, discretization,
                                 vx_get(vornix_dcad_wire_discretization_get_vertex_count, discretization),
                                 vornix_dcad_wire_discretization_query_property);
}

// ---- Cutting to size ----

bool has_samples(const kelvra_dcm_line& line) { return line.samples.size() >= 2; }

double ideal_segment_count(const kelvra_dcm_line& line) { return line.samples.back().integral; }

bool is_coherent(const kelvra_dcm_line& line) { return ideal_segment_count(line) <= INT32_MAX; }

// The segments that the sizes ask for on every line of the pass, each counted on every face that it bounds. The faces
// need at least so many elements. 0 when a line asks for more than it can hold: its own check refuses it.
double requested_segment_count(const kelvra_dcm& dcm) {
  double count = 0;
  const auto add = [&](const kelvra_dcm_line& line) {
    count += ideal_segment_count(line);
    return is_coherent(line);
  };
  for (const kelvra_dcm_face& face : dcm.faces) {
    for (const kelvra_dcm_edge& use : face.uses) {
      if (use.to_mesh && !use.degenerate && !use.imposed && has_samples(use) && !add(use)) return 0;
    }
  }
  for (const kelvra_dcm_wire& wire : dcm.wires) {
    if (wire.to_mesh && !wire.imposed && has_samples(wire) && !add(wire)) return 0;
  }
  return count;
}

// Refuses at once a run that would fill the memory that the process may use before it could end. Every segment of a face's boundary
// is a side of one of its elements at least.
vx_status check_memory_for_sizes(const kelvra_dcm& dcm) {
  const vx_element_capacity_limit capacity = vx_element_capacity_bound();
  const double count = requested_segment_count(dcm);
  if (capacity.elements == 0 || count <= capacity.elements) return VX_OK;
  kelvra_dcm_send(dcm, kIncoherentSizeMessage, vx_capacity_refusal(count, capacity, dcm.settings.size_source).c_str());
  return VX_NO_MEMORY;
}

vx_status check_sizes(const kelvra_dcm& dcm, const kelvra_dcm_line& line) {
  if (is_coherent(line)) return VX_OK;
  kelvra_dcm_send(dcm, kIncoherentSizeMessage, "WARNING: incoherent size specification\n");
  return VX_NO_MEMORY;
}

// An edge is cut for the faces that it bounds: one that has given up on quadrilaterals only no longer asks for an even
// count. A wire bounds none, and is cut even in a run of quadrilaterals only.
bool needs_even_count(const kelvra_dcm& dcm, const kelvra_dcm_segment& head) {
  if (!head.use) return dcm.settings.elements == kelvra_dcm_elements::full_quad;
  return kelvra_dcm_bounds_full_quad_face(head);
}

// The even neighbour of an odd count that distorts the sizes least.
double nearest_even_count(double count, double ideal) {
  if (std::fmod(count, 2) == 0) return count;
  if (count == 1) return 2;
  return std::abs(1 - ideal / (count + 1)) < std::abs(1 - ideal / (count - 1)) ? count + 1 : count - 1;
}

int choose_segment_count(const kelvra_dcm& dcm, const kelvra_dcm_line& line) {
  if (line.imposed_point_count >= 1) return line.closed() ? line.imposed_point_count : line.imposed_point_count - 1;

  const kelvra_dcm_edge* use = line.head->use;
  const double ideal = ideal_segment_count(line);
  double count = std::trunc(ideal);
  if ((use && dcm.settings.round_up) || ideal - count > 0.5) ++count;
  if (line.closed()) count = std::max<double>(count, kLeastSegmentsOfLoop);
  if (line.doubled) count = std::max<double>(count, kLeastSegmentsOfDoubleEdge);
  if (needs_even_count(dcm, *line.head)) {
    if (line.closed()) count = std::max<double>(count, kLeastSegmentsOfQuadLoop);
    if (line.doubled) count = std::max<double>(count, kLeastSegmentsOfQuadDoubleEdge);
    count = nearest_even_count(count, ideal);
  }
  return vx_to_int(count);
}

// Walks along a line by steps of its size integral.
class size_walk {
 public:
  explicit size_walk(std::span<const kelvra_dcm_size_sample> samples) : samples_(samples), excess_(rise()) {}

  // The length from the start of the line at which the next step ends.
  double advance(double step) {
    while (excess_ < step && sample_ + 1 < vx_count(samples_)) {
      ++sample_;
      excess_ += rise();
    }
    excess_ -= step;
    const double fraction = rise() > 0 ? std::clamp(excess_ / rise(), 0.0, 1.0) : 0.0;
    return samples_[sample_].arc - (samples_[sample_].arc - samples_[sample_ - 1].arc) * fraction;
  }

 private:
  double rise() const { return samples_[sample_].integral - samples_[sample_ - 1].integral; }

  std::span<const kelvra_dcm_size_sample> samples_;
  int sample_ = 1;
  double excess_;  // the integral from the last step to `sample_`
};

vx_status kelvra_dcm_split_by_size(kelvra_dcm& dcm, kelvra_dcm_line& line) {
  const int count = choose_segment_count(dcm, line);
  const std::span<const double> arcs = std::as_const(line.support).arcs();
  size_walk walk(line.samples);
  line_cutter cutter(dcm, line);
  for (int k = 1, j = 1; k < count; ++k) {
    const double arc = walk.advance(ideal_segment_count(line) / count);
    while (j < vx_count(arcs) && arcs[j] < arc) ++j;
    if (j == vx_count(arcs)) break;
    VX_TRY(cutter.cut_at(arcs[j] == arcs[j - 1] ? arcs[j] : arc));
  }
  return VX_OK;
}

// The lengths are read once, beside the uses: the sort compares them some forty times a use, and a use's length lies
// far from the next one's, which on a surface of a hundred thousand faces kept a stop waiting a fifth of a second. The
// comparisons are the same, and so is the order.
void kelvra_dcm_sort_by_length(vx_vector<kelvra_dcm_edge*>& uses) {
  vx_vector<std::pair<double, kelvra_dcm_edge*>> keyed;
  keyed.reserve(uses.size());
  for (kelvra_dcm_edge* use : uses) keyed.emplace_back(use->support.length(), use);
  vx_heapsort_top_down(keyed, [](const std::pair<double, kelvra_dcm_edge*>& entry) { return entry.first; });
  for (size_t i = 0; i < uses.size(); ++i) uses[i] = keyed[i].second;
}

// ---- The lines of a pass ----

// Cutting one use cuts all its peers. Takes their CAD edges for it, unless another use has already.
bool claim_peers(const kelvra_dcm_edge& use, vx_int_set& claimed) {
  if (claimed.contains(use.id)) return false;
  for (const kelvra_dcm_segment& peer : kelvra_dcm_peers(*use.head)) claimed.insert(peer.use->id);
  return true;
}

vx_status cut_imposed_edges(kelvra_dcm& dcm, vx_int_set& claimed, kelvra_dcm_poll_counter& polls) {
  for (kelvra_dcm_face& face : dcm.faces) {
    for (kelvra_dcm_edge& use : face.uses) {
      if (!use.to_mesh || use.degenerate || !use.imposed) continue;
      if (claim_peers(use, claimed)) {
        VX_TRY(kelvra_dcm_impose_edge_discretization(dcm, use));
        VX_TRY(polls.step(dcm, use.vertex_count));
      } else if (!vx_get(vornix_cad_face_geometry_is_imposed, face.handle)) {
        kelvra_dcm_send(dcm, 0, "Warning : two discretized edge for the same curve\n");
      }
    }
  }
  return VX_OK;
}

vx_status cut_free_edges(kelvra_dcm& dcm, vx_int_set& claimed, kelvra_dcm_poll_counter& polls) {
  vx_vector<kelvra_dcm_edge*> uses;
  for (kelvra_dcm_face& face : dcm.faces) {
    VX_TRY(polls.step(dcm, vx_count(face.uses)));
    for (kelvra_dcm_edge& use : face.uses) {
      if (!use.to_mesh || use.degenerate || use.imposed || !has_samples(use) || use.head->zero_length) continue;
      if (!claim_peers(use, claimed)) continue;
      VX_TRY(check_sizes(dcm, use));
      uses.push_back(&use);
    }
  }
  if (dcm.settings.correct_surface_intersections) kelvra_dcm_sort_by_length(uses);
  VX_TRY(kelvra_dcm_poll(dcm));
  for (kelvra_dcm_edge* use : uses) {
    VX_TRY(kelvra_dcm_split_by_size(dcm, *use));
    VX_TRY(polls.step(dcm, kLineCutCost + use->vertex_count));
  }
  return VX_OK;
}

vx_status cut_wire(kelvra_dcm& dcm, kelvra_dcm_wire& wire) {
  if (wire.imposed) return kelvra_dcm_impose_wire_discretization(dcm, wire);
  if (!has_samples(wire)) return VX_ERROR;
  VX_TRY(check_sizes(dcm, wire));
  return kelvra_dcm_split_by_size(dcm, wire);
}

void stretch_support(kelvra_dcm& dcm, kelvra_dcm_edge& use, double length) {
  const double own_length = use.support.length();
  if (own_length == length || own_length == 0) return;
  use.length_ratio = own_length / length;
  for (double& arc : use.support.arcs()) arc *= length / own_length;
  dcm.vertices[use.head->end].arc = use.head->length = length;
}

}  // namespace

void kelvra_dcm_equalize_lengths(kelvra_dcm& dcm) {
  for (const kelvra_dcm_face& face : dcm.faces) {
    for (const kelvra_dcm_edge& use : face.uses) {
      if (use.degenerate || use.head != use.head->master) continue;
      double longest = 0;
      for (const kelvra_dcm_segment& peer : kelvra_dcm_peers(*use.head)) longest = std::max(longest, peer.length);
      for (const kelvra_dcm_segment& peer : kelvra_dcm_peers(*use.head)) stretch_support(dcm, *peer.use, longest);
    }
  }
}

vx_status kelvra_dcm_discretize(kelvra_dcm& dcm) {
  VX_TRY(check_memory_for_sizes(dcm));
  vx_int_set claimed(dcm.curves.size());
  kelvra_dcm_poll_counter polls(kVerticesPerPoll);
  VX_TRY(cut_imposed_edges(dcm, claimed, polls));
  VX_TRY(cut_free_edges(dcm, claimed, polls));
  for (kelvra_dcm_wire& wire : dcm.wires) {
    if (!wire.to_mesh) continue;
    VX_TRY(cut_wire(dcm, wire));
    VX_TRY(polls.step(dcm, wire.vertex_count));
  }
  return VX_OK;
}
