// Collapses that keep periodic images of an edge alike.
#include <optional>

#include "postprocess/operators/collapse.h"
#include "postprocess/operators/collapse_topology.h"

namespace {

// From this many periodic edges on, a vertex is a corner of the periodic region.
constexpr int kEdgesAtPeriodicCorner = 3;

struct periodic_star {
  int count = 0;
  int side = 0;  // the last of the edges that leads to the other vertex
};

periodic_star periodic_edges_at(const kelvra_mpp& store, int v, int other) {
  periodic_star star;
  for (const int e : store.edges_at(v)) {
    if (store.edge(e).periodic_id == 0) continue;
    ++star.count;
    if (store.edge(e).joins(v, other)) star.side = e;
  }
  return star;
}

// The images of `ends` on an image of their edge. Nothing when the two edges touch, or their ends do not correspond.
std::optional<vx_pair> image_of(const kelvra_mpp& store, vx_pair ends, const kelvra_mpp_edge& image) {
  if (vx_contains(image.ends, ends.a) || vx_contains(image.ends, ends.b)) return std::nullopt;
  const auto matches = [&](int v, int w) { return store.vertex(v).periodic_id == store.vertex(w).periodic_id; };
  for (const vx_pair pair : {vx_pair{image.ends[0], image.ends[1]}, vx_pair{image.ends[1], image.ends[0]}}) {
    if (matches(pair.a, ends.a) && matches(pair.b, ends.b)) return pair;
  }
  return std::nullopt;
}

// Removes ends.a onto ends.b, and does the same on every image of their edge.
vx_status collapse_images(kelvra_mpp& store, int edge, vx_pair ends, const kelvra_mpp_collapse_rules& rules,
                          bool& done) {
  vx_vector<vx_pair> images;
  for (const int e : store.periodic_edge_pairs.row(edge)) {
    if (store.edge(e).is_deleted()) continue;
    const std::optional<vx_pair> image = e == edge ? ends : image_of(store, ends, store.edge(e));
    if (!image) return VX_OK;
    bool accepted = false;
    VX_TRY(kelvra_mpp_collapse_edge(store, image->a, image->b, kelvra_mpp_collapse_mode::test, rules, accepted));
    // A forced collapse asks for the link condition even where the rules do not.
    if (!accepted || !kelvra_mpp_collapse_link_ok(store, image->a, image->b)) return VX_OK;
    images.push_back(*image);
  }
  if (periodic_edges_at(store, ends.a, ends.b).count >= kEdgesAtPeriodicCorner) return VX_OK;

  for (const vx_pair image : images) {
    VX_TRY(kelvra_mpp_collapse_edge(store, image.a, image.b, kelvra_mpp_collapse_mode::force, rules, done));
    if (!done) return VX_ERROR;
  }
  return VX_OK;
}

}  // namespace

vx_status kelvra_mpp_collapse_with_twins(kelvra_mpp& store, int a, int b, const kelvra_mpp_collapse_rules& rules,
                                         bool& done) {
  done = false;
  const bool periodic = store.vertex(a).periodic_id != 0;
  if (periodic != (store.vertex(b).periodic_id != 0)) return VX_OK;
  if (!periodic) return kelvra_mpp_collapse_edge(store, a, b, kelvra_mpp_collapse_mode::collapse, rules, done);

  const int edge = periodic_edges_at(store, a, b).side;
  if (edge == 0) return VX_OK;
  kelvra_mpp_collapse_rules one_way = rules;
  one_way.either_way = false;
  VX_TRY(collapse_images(store, edge, {a, b}, one_way, done));
  return done || !rules.either_way ? VX_OK : collapse_images(store, edge, {b, a}, one_way, done);
}
