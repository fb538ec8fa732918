// The last look at a finished mesh, for what a sound surface cannot have, which the host hears of before it takes the
// mesh: one pass over its elements for their shapes, and one walk round its vertices for its sides. A mesh that passes
// is what a run without warnings promises.
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "postprocess/intersections/quad_split.h"
#include "postprocess/passes/passes.h"
#include "postprocess/store/measures.h"
#include "postprocess/store/messages.h"

namespace {

// Along its flatter diagonal, a quadrilateral whose halves turn further than this has them lying on each other:
// cutting it there would leave two triangles back to back.
constexpr double kHalvesOnEachOther = 170;
// A quadrilateral is folded when it turns by more than the bound and this, so that one made at the bound stays.
constexpr double kFoldSlack = 1e-6;
constexpr double kDegree = 3.14159265358979323846 / 180;
// A triangle whose height over its longest side is less than this share of its shortest side is flat as a line: its
// widest corner all but opens to a straight angle, which a volume mesher downstream takes for collinear corners. A
// needle, whose shortest side is about as short as its height, is no such triangle.
constexpr double kNoHeight = 1e-4;
// Elements looked at, or vertices walked round, between two polls of the host.
constexpr int kItemsPerPoll = 1 << 15;

// How many of a kind of defect there are, and the element of the first.
struct finding {
  int count = 0;
  int element = 0;  // in the store

  void add(int t) { element = count++ == 0 ? t : std::min(element, t); }
};

struct look_limits {
  double no_area;        // twice an area
  double folded;         // the cosine of the turn between halves beyond which a quadrilateral is folded
  double on_each_other;  // the same for halves that lie on each other
  // Faces are oriented, as the host's CAD declares them, unless they come from an input mesh that is not.
  bool orientation_known;
};

// ---- Elements

// The turn between the halves of a quadrilateral on one diagonal, and the area of both.
struct diagonal_halves {
  double area = 0;                    // twice their area together
  std::optional<double> turn_cosine;  // none when a half has no area
};

// On the diagonal from a to c.
diagonal_halves halves(vec3 a, vec3 b, vec3 c, vec3 d, double no_area) {
  const vec3 first = cross(b - a, c - a), second = cross(c - a, d - a);
  const double l1 = norm(first), l2 = norm(second);
  if (l1 <= no_area || l2 <= no_area) return {l1 + l2, std::nullopt};
  return {l1 + l2, std::clamp(dot(first, second) / (l1 * l2), -1.0, 1.0)};
}

// A folded quadrilateral to cut, and the corner at which its diagonal starts.
struct quadrangle_cut {
  int element;
  int start;
};

struct findings {
  finding misoriented_sides, crowded_sides, without_area, folded_kept;
  vx_vector<quadrangle_cut> folded_to_cut;
};

// Whether a side joins a and b in an element other than t.
bool is_side_elsewhere(const kelvra_mpp& store, int t, int a, int b) {
  return std::ranges::any_of(store.ball_hash.row(a), [&](int u) {
    return u != t && !store.element(u).is_deleted() && store.element(u).side_of(a, b) >= 0;
  });
}

// Cutting mends a folded quadrilateral unless the result must stay as it is (a second-order mesh, periodic twins, an
// element the host imposed) or the diagonal is already a side of other elements, which would then be one more.
bool may_cut(const kelvra_mpp& store, int t, int start) {
  const kelvra_mpp_element& element = store.element(t);
  if (store.element_order == 2 || element.status == kelvra_mpp_status::required) return false;
  if (store.has(kelvra_mpp_state::has_periodic_relations) && !store.periodic_element_pairs.row(t).empty()) return false;
  return !is_side_elsewhere(store, t, element.v[start], element.v[start + 2]);
}

void look_at_quadrangle(const kelvra_mpp& store, int t, const look_limits& limits, findings& found) {
  const vec3 a = store.corner_xyz(t, 0), b = store.corner_xyz(t, 1), c = store.corner_xyz(t, 2),
             d = store.corner_xyz(t, 3);
  const diagonal_halves along_02 = halves(a, b, c, d, limits.no_area), along_13 = halves(b, c, d, a, limits.no_area);
  if (std::max(along_02.area, along_13.area) <= limits.no_area) {
    found.without_area.add(t);
    return;
  }
  // Three corners in a line leave one diagonal without a turn; the other then tells.
  const double turn_02 = along_02.turn_cosine.value_or(-1), turn_13 = along_13.turn_cosine.value_or(-1);
  const int start = turn_02 >= turn_13 ? 0 : 1;
  const double flatter = std::max(turn_02, turn_13);
  if (flatter >= limits.folded) return;
  if (flatter > limits.on_each_other && may_cut(store, t, start)) {
    found.folded_to_cut.push_back({t, start});
  } else {
    found.folded_kept.add(t);
  }
}

void look_at_triangle(const kelvra_mpp& store, int t, const look_limits& limits, findings& found) {
  const vec3 a = store.corner_xyz(t, 0), b = store.corner_xyz(t, 1), c = store.corner_xyz(t, 2);
  const double twice_area = norm(cross(b - a, c - a));
  // Twice the area is the height over the longest side times that side.
  const auto [shortest, longest] = std::minmax({norm(b - a), norm(c - b), norm(a - c)});
  if (twice_area <= limits.no_area || twice_area <= kNoHeight * shortest * longest) found.without_area.add(t);
}

// ---- Sides

// A side of an element at its lower end.
struct side_at_vertex {
  int other_end;
  int element;
  bool forward;  // runs from the lower end to the other
};

// The corners of each element, in a table of its own: the walk round the vertices reads them out of order, and the
// elements' records are several times larger. A deleted element has none.
using corner_list = std::array<int, 4>;

// The sides of the elements at vertex a whose other end is higher, so that each side of the mesh is gathered at one
// vertex.
void gather_sides(const kelvra_mpp& store, const vx_vector<corner_list>& corners, int a,
                  vx_vector<side_at_vertex>& sides) {
  sides.clear();
  if (store.vertex(a).is_deleted()) return;
  for (const int t : store.ball_hash.row(a)) {
    const corner_list& v = corners[t - 1];
    const int n = v[3] == 0 ? 3 : 4;
    // The relation may still list an element that is deleted, or no longer has the vertex.
    const int k = static_cast<int>(std::find(v.begin(), v.begin() + n, a) - v.begin());
    if (v[0] == 0 || k == n) continue;
    if (const int next = v[k + 1 == n ? 0 : k + 1]; next > a) sides.push_back({next, t, true});
    if (const int previous = v[k == 0 ? n - 1 : k - 1]; previous > a) sides.push_back({previous, t, false});
  }
}

// Each side once, with the first of its elements.
void look_at_sides(const kelvra_mpp& store, int a, const vx_vector<side_at_vertex>& sides, const look_limits& limits,
                   findings& found) {
  for (size_t i = 0; i < sides.size(); ++i) {
    const int b = sides[i].other_end;
    if (std::any_of(sides.begin(), sides.begin() + i, [b](const auto& side) { return side.other_end == b; })) continue;
    int holders = 1, first = sides[i].element;
    bool same_way = false;
    for (size_t j = i + 1; j < sides.size(); ++j) {
      if (sides[j].other_end != b) continue;
      ++holders;
      first = std::min(first, sides[j].element);
      same_way = sides[j].forward == sides[i].forward;
    }
    if (holders == 2 && same_way && limits.orientation_known) found.misoriented_sides.add(first);
    if (holders <= 2) continue;
    const int e = kelvra_mpp_find_edge(store, a, b);
    if (e == 0 || store.edge_location(e).face_count < holders) found.crowded_sides.add(first);
  }
}

// ---- The look

look_limits limits_of(kelvra_mpp& store) {
  if (!store.has(kelvra_mpp_state::box_computed)) kelvra_mpp_compute_box(store);
  const double bound = std::min(store.planarity_threshold / kDegree + kFoldSlack, 180.0);
  return {.no_area = kelvra_mpp_no_area(store),
          .folded = std::cos(bound * kDegree),
          .on_each_other = std::cos(kHalvesOnEachOther * kDegree),
          .orientation_known = !store.has(kelvra_mpp_state::input_faces_both_ways)};
}

// The shape of each element, in order, then the sides at each vertex; nothing when the host stops the look.
std::optional<findings> look(const kelvra_mpp& store, const look_limits& limits) {
  findings found;
  vx_vector<corner_list> corners(store.element_count(), corner_list{});
  for (int t = 1; t <= store.element_count(); ++t) {
    if (t % kItemsPerPoll == 0 && kelvra_mpp_poll(store) != VX_OK) return std::nullopt;
    const kelvra_mpp_element& element = store.element(t);
    if (element.is_deleted()) continue;
    corners[t - 1] = element.v;
    if (element.is_quadrangle()) {
      look_at_quadrangle(store, t, limits, found);
    } else {
      look_at_triangle(store, t, limits, found);
    }
  }
  vx_vector<side_at_vertex> sides;
  for (int v = 1; v <= store.vertex_count(); ++v) {
    if (v % kItemsPerPoll == 0 && kelvra_mpp_poll(store) != VX_OK) return std::nullopt;
    gather_sides(store, corners, v, sides);
    look_at_sides(store, v, sides, limits, found);
  }
  return found;
}

// ---- What the host hears, with elements numbered as the result will number them

// Triangles and quadrilaterals are numbered apart, each in the order of the store.
int output_number(const kelvra_mpp& store, int t) {
  const int corners = store.element(t).vertex_count;
  int number = 0;
  for (int u = 1; u <= t; ++u) number += !store.element(u).is_deleted() && store.element(u).vertex_count == corners;
  return number;
}

const char* kind_of(const kelvra_mpp& store, int t) {
  return store.element(t).is_quadrangle() ? "quadrilateral" : "triangle";
}

// The data are the count, the first element's number and its number of corners.
void report(const kelvra_mpp& store, kelvra_mpp_message code, const finding& found, const char* text) {
  if (found.count == 0) return;
  const int number = output_number(store, found.element);
  const int data[] = {found.count, number, store.element(found.element).vertex_count};
  kelvra_mpp_send(store, code, data, {}, text, found.count, kind_of(store, found.element), number);
}

// Two folded quadrilaterals may share their diagonal: the second cut then leaves its quadrilateral whole.
finding cut_folded(kelvra_mpp& store, const vx_vector<quadrangle_cut>& quads, finding& kept) {
  finding cut;
  for (const auto& [t, start] : quads) {
    const kelvra_mpp_element& element = store.element(t);
    if (is_side_elsewhere(store, t, element.v[start], element.v[start + 2])) {
      kept.add(t);
      continue;
    }
    kelvra_mpp_cut_quadrangle(store, t, start);
    cut.add(t);
  }
  return cut;
}

}  // namespace

vx_status kelvra_mpp_check_result(kelvra_mpp& store) {
  std::optional<findings> looked = look(store, limits_of(store));
  if (!looked) return VX_ERROR;
  findings& found = *looked;
  const finding cut = cut_folded(store, found.folded_to_cut, found.folded_kept);

  report(store, kelvra_mpp_message::folded_quadrangles_cut, cut,
         "Warning : %ld quadrilaterals folded past quadrilateral_planarity_threshold_value along their flatter "
         "diagonal are cut into their two triangles; the first is now %s %ld\n");
  report(store, kelvra_mpp_message::folded_quadrangles_remain, found.folded_kept,
         "Warning : %ld quadrilaterals stay folded past quadrilateral_planarity_threshold_value along their flatter "
         "diagonal, their halves lying on each other or the mesh forbidding a cut; the first is %s %ld\n");
  report(store, kelvra_mpp_message::elements_without_area, found.without_area,
         "Warning : %ld elements of the mesh have no area, their corners being collinear or coincident; the first is "
         "%s %ld\n");
  report(store, kelvra_mpp_message::misoriented_sides, found.misoriented_sides,
         "Warning : %ld sides of the mesh are run the same way by the two elements that share them, so that the "
         "surface faces both ways there; the first is a side of %s %ld\n");
  report(store, kelvra_mpp_message::crowded_sides_remain, found.crowded_sides,
         "Warning : %ld sides of the mesh are shared by more than two elements, which the corrections could not part; "
         "the first is a side of %s %ld\n");

  const bool sound = found.misoriented_sides.count == 0 && found.crowded_sides.count == 0 &&
                     found.without_area.count == 0 && found.folded_kept.count == 0;
  return sound ? VX_OK : VX_WARNING;
}
