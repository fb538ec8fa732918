#include "process/sizing/edge_size_tree.h"

#include <span>

#include "process/model/local_parameters.h"
#include "process/process.h"
#include "process/sizes.h"
#include "util/geometry.h"

namespace {

// Half the side of the box searched around a point, in model units.
constexpr double kQueryMargin = 0.01;

// Along no direction is a metric with finite sizes smaller than its smallest size times this: the frames that
// single precision makes of unit vectors, and the third axes crossed from them, are orthonormal to within a few 1e-7,
// which shortens the size along an axis by less than 1e-6 of it.
constexpr double kSmallestAlong = 1 - 1e-5;

// Edges with more layers than this find the layer at a point by adding up their heights again.
constexpr int kLongestStack = 1024;

bool layers_become_metrics(const kelvra_process& process) {
  const kelvra_params& params = process.params;
  return params.anisotropic && params.has_local_physical_sizes() && params.callbacks.boundary_layers &&
         process.flags.none(kelvra_process_flag::structured_boundary_layers);
}

vx_status add_edge(const kelvra_params& params, const kelvra_edge& edge, kelvra_edge_size_tree& tree) {
  kelvra_boundary_layer layers{.edge_id = edge.id};
  VX_TRY(params.callbacks.boundary_layers(edge.id, &layers.layer_count, &layers.size_along, &layers.first_height,
                                          &layers.growth));
  if (layers.layer_count < 1 || !(layers.first_height > 0.0)) return VX_OK;
  if (!(layers.size_along > 0.0)) layers.size_along = params.max_size;
  layers.thickness = kelvra_layers_thickness(layers.first_height, layers.growth, int64_t{layers.layer_count} + 1);

  for (int i = 1; i < edge.support.count(); ++i) {
    const vec3 start = edge.support.xyz(i - 1), end = edge.support.xyz(i);
    std::optional<kelvra_metric> frame = kelvra_metric::isotropic(0.0, kelvra_priority_imposed);
    frame->h[0] = static_cast<float>(layers.size_along);
    if (start == end || kelvra_metric_set_tangent_axes(normalized(end - start), *frame) != VX_OK) frame.reset();
    tree.segments.push_back({start, end, vx_count(tree.layers), frame});
  }
  tree.layers.push_back(layers);
  vx_vector<kelvra_edge_size_tree::layer>& stack = tree.stacks.emplace_back();
  if (layers.layer_count <= kLongestStack) {
    double height = layers.first_height, top = height;
    stack.push_back({height, top});
    for (int layer = 0; layer < layers.layer_count; ++layer) {
      height *= layers.growth;
      top += height;
      stack.push_back({height, top});
    }
  }
  return VX_OK;
}

// The height of the layer at `distance` from the edge; 0 beyond the last.
double layer_height(const kelvra_edge_size_tree& tree, int layers, double distance) {
  const vx_vector<kelvra_edge_size_tree::layer>& stack = tree.stacks[layers];
  if (!stack.empty()) {
    if (stack[0].top >= distance) return stack[0].height;
    for (const auto& [height, top] : std::span(stack).subspan(1)) {
      if (top > distance) return height;
    }
    return 0.0;
  }
  double height = tree.layers[layers].first_height, top = height;
  if (top >= distance) return height;
  for (int layer = 0; layer < tree.layers[layers].layer_count; ++layer) {
    height *= tree.layers[layers].growth;
    top += height;
    if (top > distance) return height;
  }
  return 0.0;
}

// The metric of the segment at `distance2` from it, if its layers reach that far.
std::optional<kelvra_metric> kelvra_edge_size_tree_metric(const kelvra_edge_size_tree& tree, int item,
                                                          double distance2) {
  const kelvra_edge_size_tree::segment& segment = tree.segments[item];
  if (!segment.frame) return std::nullopt;
  const double height = layer_height(tree, segment.layers, std::sqrt(distance2));
  if (height == 0.0) return std::nullopt;

  kelvra_metric metric = *segment.frame;
  metric.h[1] = metric.h[2] = static_cast<float>(height);
  return metric;
}

struct segment_near {
  int item;
  double distance2;
};

// Drops the repeats of `items`, keeping the first of each, in order. Items are below `count`.
void keep_first_of_each(vx_vector<int>& items, int count) {
  if (64 * items.size() >= static_cast<size_t>(count)) {
    vx_vector<bool> seen(count);
    std::erase_if(items, [&](int item) { return seen[item] || !(seen[item] = true); });
    return;
  }
  vx_vector<int> sorted = items;  // the few met among many segments
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  vx_vector<bool> seen(sorted.size());
  std::erase_if(items, [&](int item) {
    const auto at = std::ranges::lower_bound(sorted, item) - sorted.begin();
    return seen[at] || !(seen[at] = true);
  });
}

// The segments that the index holds around the point, each once, in the order it gives them first. Meeting a segment
// again cannot change the point's metric: sizes only ever shrink to a smaller one, and the ratio limit leaves the
// smallest alone.
vx_vector<int> segments_met(const kelvra_edge_size_tree& tree, const box3& around) {
  vx_vector<int> met;
  tree.index.visit_shared_once(around, [&](int item) { met.push_back(item); });
  keep_first_of_each(met, vx_count(tree.segments));
  return met;
}

struct segments_around {
  vx_vector<segment_near> near;
  bool in_walk_order;  // otherwise by number
};

segments_around segments_near(const kelvra_edge_size_tree& tree, const box3& around, const vec3& point) {
  segments_around found{.in_walk_order = true};
  vx_vector<int> met;
  // Around a point of a model not much larger than the box, a walk takes in most cells of the index, which costs more
  // than asking of each segment whether the walk meets it.
  if (tree.index.root_cells_in(around) > vx_count(tree.segments)) {
    found.in_walk_order = false;
    for (int item = 0; item < vx_count(tree.segments); ++item) {
      if (tree.index.meets(item, around)) met.push_back(item);
    }
  } else {
    met = segments_met(tree, around);
  }
  found.near.reserve(met.size());
  for (const int item : met) {
    found.near.push_back({item, vx_point_segment_dist2(point, tree.segments[item].start, tree.segments[item].end)});
  }
  return found;
}

// The nearest of the segments; of those as near, the one that the walk meets first.
segment_near nearest_of(const kelvra_edge_size_tree& tree, const segments_around& found, const box3& around) {
  segment_near nearest{-1, vx_infinity};
  for (const segment_near& candidate : found.near) {
    if (candidate.distance2 < nearest.distance2) nearest = candidate;
  }
  if (found.in_walk_order || nearest.item < 0) return nearest;
  vx_vector<int> as_near;
  for (const auto& [item, distance2] : found.near) {
    if (distance2 == nearest.distance2) as_near.push_back(item);
  }
  if (as_near.size() > 1) nearest.item = tree.index.first_met(as_near, around);
  return nearest;
}

}  // namespace

vx_status kelvra_edge_size_tree_build(kelvra_cad_model& model) {
  kelvra_params& params = *model.params;
  if (params.edge_size_tree || !layers_become_metrics(*model.process)) return VX_OK;

  auto tree = vx_make<kelvra_edge_size_tree>();
  for (const kelvra_curve& curve : model.edge_curves()) VX_TRY(add_edge(params, *curve.edge, *tree));
  if (!tree->segments.empty()) tree->index = kelvra_cell_tree(model.box);
  for (const auto& [start, end, layers, frame] : tree->segments) {
    if (tree->index.insert(box3::around(start, end).inflated(tree->layers[layers].thickness)) != VX_OK) {
      kelvra_say(*model.process, "Error : the boundary layers of %ld edges reach too far to be indexed\n",
                 vx_count(tree->layers));
      return VX_NO_MEMORY;
    }
  }
  params.edge_size_tree = std::move(tree);
  return VX_OK;
}

bool kelvra_edge_size_tree_query(const kelvra_params& params, const vec3& point, kelvra_metric& metric) {
  if (!params.edge_size_tree) return false;
  const kelvra_edge_size_tree& tree = *params.edge_size_tree;
  const box3 around = box3::around(point).inflated(kQueryMargin);
  const segments_around found = segments_near(tree, around, point);
  const segment_near nearest = nearest_of(tree, found, around);
  if (nearest.item < 0) return false;
  const std::optional<kelvra_metric> leading = kelvra_edge_size_tree_metric(tree, nearest.item, nearest.distance2);
  if (!leading) return false;

  // Every segment's metric has the same priority, so the result keeps the axes of the nearest one. Along each of them
  // an intersection keeps the smaller of the two sizes: any order of the other segments, and any number of meetings,
  // give the same sizes.
  metric = *leading;
  bool combined = false;
  for (const auto& [item, distance2] : found.near) {
    if (item == nearest.item) continue;
    const std::optional<kelvra_metric> other = kelvra_edge_size_tree_metric(tree, item, distance2);
    if (!other) continue;
    combined = true;
    // A metric larger than the result in every direction changes nothing.
    if (std::isfinite(other->max_size()) && other->min_size() * kSmallestAlong >= metric.max_size()) continue;
    kelvra_metric_intersect(metric, *other, metric);
  }
  // The run's inverse ratio is at most 1, so the ratio limit keeps the smallest size and brings the others down to a
  // bound that only falls with it: limiting once, after the last intersection, gives what limiting after each does.
  if (combined) kelvra_metric_limit_ratio(params.inverse_ratio, metric);
  return true;
}
