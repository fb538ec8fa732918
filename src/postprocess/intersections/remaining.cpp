#include "postprocess/intersections/remaining.h"

#include "postprocess/intersections/box_tree.h"
#include "postprocess/intersections/contacts.h"
#include "postprocess/intersections/corrections/corrections.h"
#include "postprocess/intersections/element_grid.h"
#include "postprocess/intersections/quad_split.h"
#include "postprocess/store/measures.h"
#include "postprocess/store/messages.h"
#include "postprocess/store/parallel.h"

namespace {

using contact = kelvra_mpp_contact;

// A triangle of the mesh: a triangle element, or a half of a quadrangle.
struct piece {
  int element = 0;
  kelvra_mpp_element figure;  // corners, tag and normal: what the contact tests read
};

vx_vector<piece> pieces_of(const kelvra_mpp& store) {
  vx_vector<piece> pieces;
  const auto add = [&](int t, int a, int b, int c) {
    piece& added = pieces.emplace_back(piece{t, {}});
    kelvra_mpp_element& figure = added.figure;
    figure.v = {a, b, c, 0};
    figure.vertex_count = 3;
    figure.tag = store.element(t).tag;
    const bool valid = kelvra_mpp_triangle_normal(store.xyz(a), store.xyz(b), store.xyz(c), figure.normal);
    figure.flags.assign(kelvra_mpp_element_flag::normal_valid, valid);
  };
  for (int t = 1; t <= store.element_count(); ++t) {
    const kelvra_mpp_element& element = store.element(t);
    if (element.is_deleted()) continue;
    if (element.is_triangle()) {
      add(t, element.v[0], element.v[1], element.v[2]);
      continue;
    }
    // Along the diagonal that the prevention cuts it.
    const int start = kelvra_mpp_intersection_choose_quad_diagonal(store, t);
    const auto corner = [&](int k) { return element.v[(start + k) % 4]; };
    add(t, corner(0), corner(1), corner(2));
    add(t, corner(2), corner(3), corner(0));
  }
  return pieces;
}

// The prevention tests a pair from either side, and either finding counts. The tests are symmetric but for a fold
// between triangles of two faces that share a side, which looks at the apex of the second over the first.
bool meet(const kelvra_mpp& store, const kelvra_mpp_element& first, const kelvra_mpp_element& second,
          double tolerance) {
  if (kelvra_mpp_intersection_triangle_triangle(store, first, second, tolerance) != contact::none) return true;
  if (first.tag == second.tag) return false;
  int shared = 0;
  for (int k = 0; k < 3; ++k) shared += second.corner_of(first.v[k]) >= 0;
  return shared == 2 && kelvra_mpp_intersection_triangle_triangle(store, second, first, tolerance) != contact::none;
}

// Whether the piece meets the wire edge.
bool meets_wire(const kelvra_mpp& store, const piece& at, int e, double tolerance) {
  const contact found = kelvra_mpp_intersection_triangle_edge(store, at.figure, e, tolerance);
  // A wire drawn on a face touches it everywhere, and a side of the triangle is none of its crossings.
  if (found == contact::none || found == contact::shared_side) return false;
  return !kelvra_mpp_intersection_wire_edge_rests_on_face(store, at.element, e, tolerance);
}

// What each piece meets: the later pieces (numbered from 1) and the wire edges (negated).
vx_status find_contacts(const kelvra_mpp& store, const vx_vector<piece>& pieces, vx_vector<vx_vector<int>>& met) {
  const double tolerance = kelvra_mpp_intersection_tolerance(store);
  vx_vector<int> items;
  for (int i = 1; i <= vx_count(pieces); ++i) items.push_back(i);
  for (int e = 1; e <= store.edge_count(); ++e) {
    if (!store.edge(e).is_deleted() && kelvra_mpp_is_wire_edge(store, e)) items.push_back(-e);
  }
  const kelvra_mpp_box_tree tree(std::move(items), [&](int item) {
    return item > 0 ? kelvra_mpp_intersection_element_box(store, pieces[item - 1].figure)
                    : kelvra_mpp_intersection_edge_box(store, -item);
  });
  met.assign(pieces.size() + 1, {});
  return kelvra_mpp_for_each_in_parallel_polled(store, vx_count(pieces), [&](int i) {
    const kelvra_mpp_element& figure = pieces[i - 1].figure;
    (void)tree.all_near(kelvra_mpp_intersection_element_box(store, figure), tolerance, [&](int item) {
      if (item > 0 && item > i && meet(store, figure, pieces[item - 1].figure, tolerance)) met[i].push_back(item);
      if (item < 0 && meets_wire(store, pieces[i - 1], -item, tolerance)) met[i].push_back(item);
      return true;
    });
  });
}

const char* joining_remedy(kelvra_mpp_sewing sewing) {
  switch (sewing) {
    case kelvra_mpp_sewing::repair_left_out:
      return "only the CAD repair sews them, with process_3d_topology=yes, and use_dravel=no or "
             "process_topology=0 leaves it out";
    case kelvra_mpp_sewing::not_asked:
      return "the CAD repair sews them with process_3d_topology=yes";
    default:
      return "they lie further apart than sewing_tolerance, within which the CAD repair sews them";
  }
}

// The borders of faces that a CAD does not join lie on each other, and the elements along them touch: the count of
// intersections then stands for a model that was not sewn, which the host may not know.
void say_where_borders_are_not_joined(const kelvra_mpp& store, const vx_vector<int>& elements) {
  vx_vector<char> on_free_border(store.vertex_count() + 1, 0);
  for (const kelvra_mpp_edge& edge : store.edges) {
    if (edge.is_deleted() || edge.flags.none(kelvra_mpp_edge_flag::boundary)) continue;
    for (const int end : edge.ends) on_free_border[end] = 1;
  }
  const auto touches_free_border = [&](int id) {
    return std::ranges::any_of(store.element(id).corners(), [&](int v) { return on_free_border[v] != 0; });
  };
  const int at_borders = static_cast<int>(std::ranges::count_if(elements, touches_free_border));
  if (at_borders == 0) return;
  kelvra_mpp_send_text(store,
                       "Warning : %ld of the elements that may intersect touch borders of faces that no other face "
                       "shares: where the faces of the model meet without being joined, %s\n",
                       at_borders, joining_remedy(store.sewing));
}

}  // namespace

vx_status kelvra_mpp_intersection_report_remaining(kelvra_mpp& store) {
  store.intersecting_elements.clear();
  store.intersecting_edges.clear();
  if (!store.has(kelvra_mpp_option::prevention_done) || store.element_count() == 0) return VX_OK;

  const vx_vector<piece> pieces = pieces_of(store);
  vx_vector<vx_vector<int>> met;
  VX_TRY(find_contacts(store, pieces, met));
  vx_vector<char> element_meets(store.element_count() + 1, 0), edge_meets(store.edge_count() + 1, 0);
  for (int i = 1; i <= vx_count(pieces); ++i) {
    for (const int item : met[i]) {
      element_meets[pieces[i - 1].element] = 1;
      if (item > 0) element_meets[pieces[item - 1].element] = 1;
      if (item < 0) edge_meets[-item] = 1;
    }
  }

  vx_vector<int> elements;
  for (int t = 1; t <= store.element_count(); ++t) {
    if (element_meets[t]) elements.push_back(t);
  }
  for (int e = 1; e <= store.edge_count(); ++e) {
    if (edge_meets[e]) store.intersecting_edges.push_back(e);
  }
  // The host is told of triangles by their number among the triangles of the result.
  for (const int t : elements) {
    if (store.element(t).is_triangle()) store.intersecting_elements.push_back(t);
  }
  if (const int remaining = vx_count(elements) + vx_count(store.intersecting_edges)) {
    kelvra_mpp_report(store, kelvra_mpp_message::intersections_remain,
                      "Warning : %ld intersection(s) may be still present in the resulting mesh\n", remaining);
    say_where_borders_are_not_joined(store, elements);
  }
  return VX_OK;
}
