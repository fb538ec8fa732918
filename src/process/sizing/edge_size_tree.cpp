#include "process/sizing/edge_size_tree.h"

#include "process/model/local_parameters.h"
#include "process/process.h"
#include "process/sizes.h"
#include "util/geometry.h"

namespace {

// Half the side of the box searched around a point, in model units.
constexpr double kQueryMargin = 0.01;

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
    tree.segments.push_back({edge.support.xyz(i - 1), edge.support.xyz(i), vx_count(tree.layers)});
  }
  tree.layers.push_back(layers);
  return VX_OK;
}

// The height of the layer at `distance` from the edge; 0 beyond the last.
double layer_height(const kelvra_boundary_layer& layers, double distance) {
  double height = layers.first_height, top = height;
  if (top >= distance) return height;
  for (int layer = 0; layer < layers.layer_count; ++layer) {
    height *= layers.growth;
    top += height;
    if (top > distance) return height;
  }
  return 0.0;
}

double distance_to(const kelvra_edge_size_tree::segment& segment, const vec3& point) {
  return std::sqrt(vx_point_segment_dist2(point, segment.start, segment.end));
}

std::optional<kelvra_metric> kelvra_edge_size_tree_metric(const kelvra_edge_size_tree& tree, int item,
                                                          const vec3& point) {
  const kelvra_edge_size_tree::segment& segment = tree.segments[item];
  const kelvra_boundary_layer& layers = tree.layers[segment.layers];
  const double height = layer_height(layers, distance_to(segment, point));
  if (height == 0.0 || segment.start == segment.end) return std::nullopt;

  kelvra_metric metric = kelvra_metric::isotropic(height, kelvra_priority_imposed);
  metric.h[0] = static_cast<float>(layers.size_along);
  if (kelvra_metric_set_tangent_axes(normalized(segment.end - segment.start), metric) != VX_OK) return std::nullopt;
  return metric;
}

std::optional<int> nearest_segment(const kelvra_edge_size_tree& tree, const box3& around, const vec3& point) {
  std::optional<int> nearest;
  double smallest = vx_infinity;
  tree.index.visit(around, [&](int item) {
    const double distance2 = vx_point_segment_dist2(point, tree.segments[item].start, tree.segments[item].end);
    if (distance2 < smallest) smallest = distance2, nearest = item;
  });
  return nearest;
}

}  // namespace

vx_status kelvra_edge_size_tree_build(kelvra_cad_model& model) {
  kelvra_params& params = *model.params;
  if (params.edge_size_tree || !layers_become_metrics(*model.process)) return VX_OK;

  auto tree = vx_make<kelvra_edge_size_tree>();
  for (const kelvra_curve& curve : model.edge_curves()) VX_TRY(add_edge(params, *curve.edge, *tree));
  if (!tree->segments.empty()) tree->index = kelvra_cell_tree(model.box);
  for (const auto& [start, end, layers] : tree->segments) {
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

  const std::optional<int> nearest = nearest_segment(tree, around, point);
  const std::optional<kelvra_metric> leading =
      nearest ? kelvra_edge_size_tree_metric(tree, *nearest, point) : std::nullopt;
  if (!leading) return false;

  metric = *leading;
  tree.index.visit(around, [&](int item) {
    if (item == *nearest) return;
    if (const auto other = kelvra_edge_size_tree_metric(tree, item, point)) {
      metric = kelvra_size_intersect(params, metric, *other);
    }
  });
  return true;
}
