// The kernel's initialisation: every user parameter settled to its value or default, lengths brought into the
// normalised frame, the global size bounds, and the per-vertex and per-tetrahedron arrays.
#include <cmath>
#include <string>

#include "volume/kernel/exceptions.h"
#include "volume/kernel/messenger.h"
#include "volume/kernel/single_kernel.h"
#include "volume/store/adjacency.h"

namespace ovrin::kernel {
namespace {

// Decides just the wording of the opening message in Initialize; another version number is
// announced with its value and accepted all the same.
constexpr int kVersionTwo = 2;
constexpr int kIsotropicDimension = 1;
constexpr int kAnisotropicDimension = 6;

// The entity maps whose entries ask for element-generation settings.
constexpr int kFirstElementMap = 13;
// Inclusive: any_element_specification tests maps 13 to 32, both ends counted.
constexpr int kLastElementMap = 32;

// Settles one parameter after another, printing each as " -> name : value" when debugging.
class settler {
 public:
  // Reads the debug state once, so a change of Debug halfway through Initialize does not alter the
  // printing. IsDebug throws when Debug was never set, which makes that parameter a precondition
  // of Initialize.
  explicit settler(SingleKernel& kernel) : kernel_(kernel), debug_(Messenger::IsDebug(kernel)) {}

  template <class T>
  void print(const char* name, const T& value) {
    // The lines go out at level 1, so debugging alone is not enough: with Verbose at 0
    // Messenger::Info drops them.
    if (debug_) Messenger::Info(kernel_, 1, " -> ", name, " : ", value);
  }
  // Booleans print as 1 or 0.
  void flag(const char* name, const Setting<bool>& setting, bool fallback, bool& kept) {
    kept = setting.value_or(fallback);
    print(name, kept ? 1 : 0);
  }
  // Prints and returns the value in the user's units. Where a length is scaled, the caller
  // multiplies after the print, so the debug output shows what the user entered.
  double real(const char* name, const Setting<double>& setting, double fallback) {
    const double value = setting.value_or(fallback);
    print(name, value);
    return value;
  }
  int integer(const char* name, const Setting<int>& setting, int fallback) {
    const int value = setting.value_or(fallback);
    print(name, value);
    return value;
  }
  void choice(const char* name, const char* word) { print(name, word); }

 private:
  SingleKernel& kernel_;
  bool debug_;
};

// For parameters without a default: an unset one throws KernelException with the given text, so
// the caller goes on with a value the user supplied.
double required(const Setting<double>& setting, const char* refusal) {
  if (!setting) throw KernelException(refusal);
  return *setting;
}

template <class Walk>
void each_size_record(const SingleKernel& kernel, int map, Walk walk) {
  for (const auto& [key, entry] : kernel.context.entity_maps.map(map))
    for (const EntityItem& item : entry.items) walk(item);
}

// An entry counts by its presence, even with an empty inner list, unlike in each_size_record,
// where the items count.
bool any_element_specification(const SingleKernel& kernel) {
  for (int map = kFirstElementMap; map <= kLastElementMap; ++map)
    if (!kernel.context.entity_maps.map(map).empty()) return true;
  return false;
}

}  // namespace

// Starts from the user's surface and volume sizes, then widens the pair with the per-entity
// records, so a further source can just lower the minimum or raise the maximum. No scale is
// applied here; Initialize does that to the result. With SurfaceMinSize 0.5, VolumeMinSize 1 and
// no proximity size, the full call starts from a minimum of 0.5.
std::pair<double, double> ApplyVolumeSizeBounds(const SingleKernel& kernel, bool only_surface) {
  const UserParams& p = kernel.context.user_params;
  // Evaluated on demand, so a missing volume size throws just where it is needed: a surface-only
  // call with both surface sizes set and maps 1, 2 and 4 empty needs neither.
  const auto volume_min = [&] { return required(p.VolumeMinSize, "No default for VolumeMinSize"); };
  const auto volume_max = [&] { return required(p.VolumeMaxSize, "No default for VolumeMaxSize"); };
  double low = p.SurfaceMinSize ? *p.SurfaceMinSize : volume_min();
  double high = p.SurfaceMaxSize ? *p.SurfaceMaxSize : volume_max();
  if (!only_surface) {
    const double proximity = p.VolumeProximityMinSize ? *p.VolumeProximityMinSize : volume_min();
    low = std::min({low, volume_min(), proximity});
  }
  const EntityParamMaps& maps = kernel.context.entity_maps;
  // Entries in map 1, 2 or 4 bring the volume maximum into a surface-only call as well; the volume
  // minimum is not added that way.
  if (!only_surface || !maps.map(1).empty() || !maps.map(2).empty() || !maps.map(4).empty())
    high = std::max(high, volume_max());
  // Size records carry a minimum and a maximum size as their fourth and fifth reals.
  for (int map : {6, 5})
    each_size_record(kernel, map, [&](const EntityItem& item) {
      low = std::min(low, item.reals[3]);
      high = std::max(high, item.reals[4]);
    });
  const bool anisotropic = p.Metric && *p.Metric == 1;
  constexpr int kIsotropicMaps[3] = {35, 36, 37}, kAnisotropicMaps[3] = {40, 41, 42};
  for (int map : anisotropic ? kAnisotropicMaps : kIsotropicMaps)
    each_size_record(kernel, map, [&](const EntityItem& item) {
      double size = item.reals[0];
      if (anisotropic) {
        size = 0;
        // An anisotropic record holds inverse squared sizes, and the largest of the three sizes
        // stands for it: reals 4, 1 and 0.25 give 0.5, 1 and 2, so 2 is used. The test for a
        // positive value avoids a division by zero and the root of a negative number; such a real
        // counts as 0.
        for (int k = 0; k < 3; ++k) size = std::max(size, item.reals[k] > 0 ? 1 / std::sqrt(item.reals[k]) : 0.0);
      }
      low = std::min(low, size);
      high = std::max(high, size);
    });
  return {low, high};
}

// Settles the parameters in one pass, then fills the mesh fields, then runs the last store
// routines. An exception on the way leaves the settings done so far in place and the initialised
// flag unchanged.
void SingleKernel::Initialize() {
  const UserParams& p = context.user_params;
  KernelSettings& s = settings;
  ovrin_legacy_mesh& m = mesh;
  if (!p.KernelVersion) throw KernelException("No default for version");
  if (*p.KernelVersion == kVersionTwo)
    Messenger::Info(*this, 1, "Initializing kernel ...");
  else
    Messenger::Info(*this, 1, "Initializing kernel on version ", *p.KernelVersion, " !!!");
  settler row(*this);
  // The first axis' scale serves for all the lengths scaled below, since a size is one number
  // without a direction. A length of 4 at scale 0.5 is kept as 2.
  const double scale = m.normalisation_scale[0];

  s.reserved_switch1 = p.ReservedSwitch1.value_or(false);
  s.reserved_switch2 = p.ReservedSwitch2.value_or(false);
  // Used here for the printed word alone; Messenger reads the user parameter itself at each
  // information line. A value other than 0 and 1 prints as Maximal, in step with the level 2 that
  // Messenger then allows.
  const int verbose = p.Verbose.value_or(1);
  row.choice("Verbose", verbose == 0 ? "Minimal" : verbose == 1 ? "Normal" : "Maximal");
  row.flag("NonOriginalDomainsToKeep", p.NonOriginalDomainsToKeep, true, s.non_original_domains_to_keep);
  row.flag("InternalPoints", p.InternalPoints, true, s.internal_points);
  row.flag("SurfaceFrozen", p.SurfaceFrozen, false, s.surface_frozen);
  row.flag("WrapEnforceCavityExtraction", p.WrapEnforceCavityExtraction, true, s.wrap_enforce_cavity_extraction);
  row.flag("FilterArtifactsByVolumeRatio", p.FilterArtifactsByVolumeRatio, false, s.filter_artifacts_by_volume_ratio);
  row.flag("WrapGuaranteeMaxHoleSizeClosures", p.WrapGuaranteeMaxHoleSizeClosures, false,
           s.wrap_guarantee_max_hole_size_closures);
  row.flag("ResilientInsertion", p.ResilientInsertion, false, s.resilient_insertion);
  s.anisotropic = p.Metric && *p.Metric != 0;
  row.choice("Metric", s.anisotropic ? "Anisotropic" : "Isotropic");
  // Has to come before the vertex metrics are allocated below, so that the kernel goes into that
  // routine with its dimension already set to 1 or 6.
  m.size_dimension = s.anisotropic ? kAnisotropicDimension : kIsotropicDimension;
  const int propagation = p.MetricPropagation.value_or(0);
  // 0 and 1 have their own modes and any other value falls to TowardIsotropic. The printed word
  // below repeats the same tests, so change both together.
  s.metric_propagation = propagation == 0   ? MetricPropagation::InAllDirections
                         : propagation == 1 ? MetricPropagation::InDirection
                                            : MetricPropagation::TowardIsotropic;
  row.choice("MetricPropagation", propagation == 0 ? "InAllDirections" : propagation == 1 ? "InDirection"
                                                                                           : "TowardIsotropic");
  const int mode = p.SwitchMode.value_or(0);
  // The mode works as two bits: 1 sets switch_a, 2 sets switch_b, 3 sets both, and 0 or another
  // value sets neither.
  s.switch_a = mode == 1 || mode == 3;
  s.switch_b = mode == 2 || mode == 3;
  s.hexa_target = p.ElementTarget.value_or(0) != 0;
  row.choice("ElementTarget", s.hexa_target ? "Hexa" : "Tetra");
  const int generation = p.ElementGeneration.value_or(0);
  s.element_generation = generation == 0   ? ElementGeneration::Regular
                         : generation == 1 ? ElementGeneration::Orthogonal
                                           : ElementGeneration::Cartesian;
  row.choice("ElementGeneration", generation == 0 ? "Regular" : generation == 1 ? "Orthogonal" : "Cartesian");
  // Raised by an entry in an element map or by a generation other than Regular, so a global choice
  // counts even when the maps are empty.
  s.element_specifications = any_element_specification(*this) || generation != 0;
  s.components_outside = p.Components.value_or(0) != 0;
  row.choice("Components", s.components_outside ? "Outside" : "All");
  ThrowOnLegacyError(*this, ovrin_legacy_alloc_vertex_metrics(*this));
  row.flag("EnforceNumericalResolution", p.EnforceNumericalResolution, false, s.enforce_numerical_resolution);
  const int effort = p.SurfaceOptimizationEffort.value_or(1);
  s.surface_optimization_effort = effort;
  row.choice("SurfaceOptimizationEffort", effort == 0 ? "light" : effort == 1 ? "standard" : "maximal");
  row.flag("SurfaceOptimizationDensity", p.SurfaceOptimizationDensity, false, s.surface_optimization_density);
  s.surface_optimization_sliver = row.real("SurfaceOptimizationSliver", p.SurfaceOptimizationSliver, 0.0);
  s.surface_optimization_flat_angle = row.real("SurfaceOptimizationFlatAngle", p.SurfaceOptimizationFlatAngle, 3.0);
  s.reserved_flag3 = p.ReservedFlag3.value_or(false);
  bool respect = false;
  row.flag("RespectSurfaceOptimizationEnr", p.RespectSurfaceOptimizationEnr, false, respect);
  const double resolution = required(p.NumericalResolution, "No default for NumericalResolution");
  row.print("NumericalResolution", resolution);
  s.numerical_resolution = resolution * scale;
  row.print("NumericalResolution(scaled)", s.numerical_resolution);
  s.external_gap_size = row.real("ExternalGapSize", p.ExternalGapSize, 0.0) * scale;
  s.internal_gap_size = row.real("InternalGapSize", p.InternalGapSize, 0.0) * scale;
  s.hole_size = row.real("HoleSize", p.HoleSize, 0.0) * scale;
  s.wrap_optimization_effort = row.real("WrapOptimizationEffort", p.WrapOptimizationEffort, 1.0);
  row.flag("WrapAvoidExternalSurfaces", p.WrapAvoidExternalSurfaces, true, s.wrap_avoid_external_surfaces);
  s.wrap_avoid_external_surfaces_effort =
      row.real("WrapAvoidExternalSurfacesEffort", p.WrapAvoidExternalSurfacesEffort, 1.0);
  row.flag("WrapEnforceGapFilling", p.WrapEnforceGapFilling, true, s.wrap_enforce_gap_filling);
  s.wrap_gap_hit_angle_cos = row.real("WrapGapHitAngleCos", p.WrapGapHitAngleCos, -0.707);
  row.flag("WrapLegacySpikes", p.WrapLegacySpikes, false, s.wrap_legacy_spikes);
  s.wrap_penetration_depth = row.real("WrapPenetrationDepth", p.WrapPenetrationDepth, 0.0);
  s.wrap_minimum_penetration_depth = row.real("WrapMinimumPenetrationDepth", p.WrapMinimumPenetrationDepth, 0.0);
  row.flag("WrapPreserveSurfaceGenus", p.WrapPreserveSurfaceGenus, false, s.wrap_preserve_surface_genus);
  row.flag("WrapSmoothSurface", p.WrapSmoothSurface, false, s.wrap_smooth_surface);
  s.wrap_smooth_surface_effort = row.real("WrapSmoothSurfaceEffort", p.WrapSmoothSurfaceEffort, 1.0);
  s.wrap_smooth_surface_angle = row.real("WrapSmoothSurfaceAngle", p.WrapSmoothSurfaceAngle, 45.0);
  s.wrap_voxel_size = row.real("WrapVoxelSize", p.WrapVoxelSize, 0.0) * scale;
  s.wrap_cost_factor_for_boundary_surface_face =
      row.real("WrapCostFactorForBoundarySurfaceFace", p.WrapCostFactorForBoundarySurfaceFace, 0.01);
  row.flag("NruExtractCavities", p.NruExtractCavities, false, s.nru_extract_cavities);
  // A volume scales with the cube: at scale 0.1 a threshold of 5 becomes 0.005.
  s.nru_extract_cavities_volume_threshold =
      row.real("NruExtractCavitiesVolumeThreshold", p.NruExtractCavitiesVolumeThreshold, 0.0) * scale * scale * scale;
  s.idealization_tolerance = row.real("IdealizationTolerance", p.IdealizationTolerance, 0.0) * scale;
  row.flag("IdealizationProcessExternalDomain", p.IdealizationProcessExternalDomain, true,
           s.idealization_process_external_domain);
  row.flag("IdealizationRegularizeInternalSurfaces", p.IdealizationRegularizeInternalSurfaces, true,
           s.idealization_regularize_internal_surfaces);
  // The surface sizes fall back to the volume sizes, but both volume sizes are required further
  // down anyway, even when the surface sizes are given.
  const auto volume_min = [&] { return required(p.VolumeMinSize, "No default for VolumeMinSize"); };
  const auto volume_max = [&] { return required(p.VolumeMaxSize, "No default for VolumeMaxSize"); };
  const double surface_min = p.SurfaceMinSize ? *p.SurfaceMinSize : volume_min();
  row.print("SurfaceMinSize", surface_min);
  s.surface_min_size = surface_min * scale;
  const double surface_max = p.SurfaceMaxSize ? *p.SurfaceMaxSize : volume_max();
  row.print("SurfaceMaxSize", surface_max);
  s.surface_max_size = surface_max * scale;
  s.surface_min_edge_length = row.real("SurfaceMinEdgeLength", p.SurfaceMinEdgeLength, 0.0) * scale;
  // Squared from the scaled length, so both are in the normalised frame: length 4 at scale 0.5
  // gives 2 and a square of 4.
  s.surface_min_edge_length_sq = s.surface_min_edge_length * s.surface_min_edge_length;
  s.surface_max_edge_length = row.real("SurfaceMaxEdgeLength", p.SurfaceMaxEdgeLength, 0.0) * scale;
  s.surface_max_edge_length_sq = s.surface_max_edge_length * s.surface_max_edge_length;
  s.surface_corner_angle = row.real("SurfaceCornerAngle", p.SurfaceCornerAngle, 30.0);
  s.surface_ridge_angle = row.real("SurfaceRidgeAngle", p.SurfaceRidgeAngle, 30.0);
  s.surface_proximity_layers = row.integer("SurfaceProximityLayers", p.SurfaceProximityLayers, 0);
  const double min_size = volume_min();
  row.print("VolumeMinSize", min_size);
  s.volume_min_size = min_size * scale;
  const double max_size = volume_max();
  row.print("VolumeMaxSize", max_size);
  s.volume_max_size = max_size * scale;
  s.volume_min_edge_length = row.real("VolumeMinEdgeLength", p.VolumeMinEdgeLength, 0.0) * scale;
  s.volume_min_edge_length_sq = s.volume_min_edge_length * s.volume_min_edge_length;
  s.volume_max_edge_length = row.real("VolumeMaxEdgeLength", p.VolumeMaxEdgeLength, 0.0) * scale;
  s.volume_max_edge_length_sq = s.volume_max_edge_length * s.volume_max_edge_length;
  s.volume_proximity_layers = row.real("VolumeProximityLayers", p.VolumeProximityLayers, 0.0);
  // The fallback is the unscaled min_size, because the scale is applied to whatever real returns;
  // passing s.volume_min_size would scale it twice.
  s.volume_proximity_min_size = row.real("VolumeProximityMinSize", p.VolumeProximityMinSize, min_size) * scale;
  s.volume_proximity_max_distance = row.real("VolumeProximityMaxDistance", p.VolumeProximityMaxDistance, 0.0);
  // Falls back in two steps: to the user's VolumeGradation, then to 1.05. The logarithm below
  // needs a gradation above 0; for 1.05 it is about 0.0488.
  s.surface_gradation = row.real("SurfaceGradation", p.SurfaceGradation, p.VolumeGradation.value_or(1.05));
  s.log_surface_gradation = std::log(s.surface_gradation);
  // By default a tenth of the surface minimum, taken before scaling: with a minimum of 2 and scale
  // 0.5 the fallback is 0.2, and 0.1 is kept.
  s.chordal_error = row.real("ChordalError", p.ChordalError, 0.1 * surface_min) * scale;
  s.geometric_approximation_angle = row.real("GeometricApproximationAngle", p.GeometricApproximationAngle, 10.0);
  s.volume_gradation = row.real("VolumeGradation", p.VolumeGradation, 1.05);
  s.log_volume_gradation = std::log(s.volume_gradation);
  log_volume_gradation = s.log_volume_gradation;
  row.flag("BoundaryLayerImprinting", p.BoundaryLayerImprinting, false, s.boundary_layer_imprinting);
  const int size_mode = p.SurfaceSizeMode.value_or(1);
  s.physical_surface_size = size_mode == 0;
  row.choice("SurfaceSizeMode", size_mode == 0 ? "Physical" : "Geometric");
  s.reserved_integers[0] = p.ReservedInteger2.value_or(2);
  s.reserved_integers[1] = p.ReservedInteger3.value_or(2);
  s.reserved_integers[2] = p.ReservedInteger4.value_or(0);
  s.reserved_integers[3] = p.ReservedInteger5.value_or(4);
  row.flag("OptimizationPreventComplexSmoothing", p.OptimizationPreventComplexSmoothing, false,
           s.optimization_prevent_complex_smoothing);
  row.flag("TopologyInternalMissingEntities", p.TopologyInternalMissingEntities, true,
           s.topology_internal_missing_entities);
  row.flag("TopologyNonOrientableFaces", p.TopologyNonOrientableFaces, false, s.topology_non_orientable_faces);
  row.flag("TopologyNonManifoldVertexInFace", p.TopologyNonManifoldVertexInFace, true,
           s.topology_non_manifold_vertex_in_face);
  row.flag("TopologyNonOrientableFanWithoutVertex", p.TopologyNonOrientableFanWithoutVertex, false,
           s.topology_non_orientable_fan_without_vertex);
  row.flag("TopologyClosedEdges", p.TopologyClosedEdges, true, s.topology_closed_edges);
  int explicit_domains = 0, implicit_domains = 0;
  // Domain numbers start at 1 while the vector starts at 0. A domain without a positive handle
  // goes uncounted; the others fall into one of the two counts, which are just printed.
  for (int32_t d = 1; d <= static_cast<int32_t>(domains.size()); ++d)
    if (domains[d - 1].handle > 0) ++(DomainIsImplicit(d) ? implicit_domains : explicit_domains);
  row.print("nDomainExplicit", explicit_domains);
  row.print("nDomainImplicit", implicit_domains);
  // Called with false, so the volume sizes take part. The scaled bounds are kept and the unscaled
  // ones printed.
  const auto [global_min, global_max] = ApplyVolumeSizeBounds(*this, false);
  s.global_min_size = global_min * scale;
  s.global_max_size = global_max * scale;
  row.print("globalMinSize", global_min);
  row.print("globalMaxSize", global_max);

  // Copies settled values into the mesh structure, with booleans as 1 or 0. They are plain copies:
  // a setting changed later does not reach the mesh, so this block has to follow the last
  // assignment of each value it copies and stay ahead of the store routines below.
  m.import_bool = p.ImportBool.value_or(false) ? 1 : 0;
  m.surface_gradation = s.surface_gradation;
  m.volume_min_size = s.volume_min_size;
  m.volume_max_size = s.volume_max_size;
  m.resilient_insertion = s.resilient_insertion ? 1 : 0;
  m.volume_max_edge_length = s.volume_max_edge_length;
  m.volume_max_edge_length_sq = s.volume_max_edge_length_sq;
  m.volume_min_edge_length = s.volume_min_edge_length;
  m.volume_min_edge_length_sq = s.volume_min_edge_length_sq;
  m.numerical_resolution = s.numerical_resolution;
  m.enforce_numerical_resolution = s.enforce_numerical_resolution ? 1 : 0;

  ThrowOnLegacyError(*this, ovrin_legacy_build_tetra_neighbours(*this));
  ThrowOnLegacyError(*this, ovrin_legacy_alloc_vertex_sizes(*this));
  ThrowOnLegacyError(*this, ovrin_legacy_acquire_tetra_marks(*this));
  // Set last, so a failure in any step above leaves the flag as it was.
  initialised = true;
}

}  // namespace ovrin::kernel
