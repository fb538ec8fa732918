// The volume kernel's settings: every setting it can be given, each optional. The record holds no defaults; the
// kernel's initialisation settles them, and a reader that finds a required value unset throws.
#pragma once

#include <array>
#include <optional>
#include <string>

namespace ovrin::kernel {

class SingleKernel;

template <class T>
using Setting = std::optional<T>;

struct UserParams {
  Setting<bool> Debug, DebugDeep;
  Setting<std::string> DebugPrefix;
  // Seven switches and a box that no operation of this system sets.
  Setting<bool> ReservedSwitch1, ReservedSwitch2, ReservedSwitch3, ReservedSwitch4, ReservedSwitch5, ReservedSwitch6,
      ReservedSwitch7;
  Setting<std::array<double, 6>> ReservedBox;
  Setting<bool> SurfaceFrozen;
  Setting<int> ProcessCount;
  Setting<int> ReservedInteger;
  Setting<bool> ReservedFlag;  // copied into the kernel's state
  Setting<bool> ImportBool;
  Setting<bool> NonOriginalDomainsToKeep;
  Setting<int> KernelVersion;
  Setting<int> Verbose;
  Setting<int> Metric;
  Setting<int> ElementTarget;
  Setting<int> ElementGeneration;
  Setting<int> MetricPropagation;
  Setting<int> Components;
  Setting<bool> EnforceNumericalResolution;
  Setting<double> NumericalResolution;
  Setting<bool> ResilientInsertion;
  Setting<bool> ReservedFlag2;
  Setting<bool> InternalPoints;
  Setting<int> SwitchMode;  // 1 and 2 each switch on one of two kernel flags, 3 both
  Setting<bool> TopologyInternalMissingEntities;
  Setting<bool> TopologyNonOrientableFaces;
  Setting<bool> TopologyNonManifoldVertexInFace;
  Setting<bool> TopologyNonOrientableFanWithoutVertex;
  Setting<bool> TopologyClosedEdges;
  Setting<int> SurfaceSizeMode;
  Setting<int> ReservedInteger2;  // default 2, copied into the kernel's state
  Setting<double> GeometricApproximationAngle;
  Setting<double> ChordalError;
  Setting<double> SurfaceGradation;
  Setting<double> SurfaceMinSize, SurfaceMaxSize;
  Setting<double> SurfaceMinEdgeLength, SurfaceMaxEdgeLength;
  Setting<double> SurfaceCornerAngle, SurfaceRidgeAngle;
  Setting<int> SurfaceProximityLayers;
  Setting<double> VolumeGradation;
  Setting<double> VolumeMinSize, VolumeMaxSize;
  Setting<double> VolumeMinEdgeLength, VolumeMaxEdgeLength;
  Setting<double> VolumeProximityLayers;
  Setting<double> VolumeProximityMinSize;
  Setting<double> VolumeProximityMaxDistance;
  Setting<double> ExternalGapSize, InternalGapSize, HoleSize;
  Setting<double> WrapOptimizationEffort;
  Setting<bool> WrapAvoidExternalSurfaces;
  Setting<double> WrapAvoidExternalSurfacesEffort;
  Setting<bool> WrapEnforceGapFilling;
  Setting<double> WrapGapHitAngleCos;
  Setting<bool> WrapLegacySpikes;
  Setting<double> WrapPenetrationDepth, WrapMinimumPenetrationDepth;
  Setting<bool> WrapPreserveSurfaceGenus;
  Setting<bool> WrapSmoothSurface;
  Setting<double> WrapSmoothSurfaceEffort, WrapSmoothSurfaceAngle;
  Setting<double> WrapVoxelSize;
  Setting<double> WrapCostFactorForBoundarySurfaceFace;
  Setting<bool> NewWrap;
  Setting<bool> WrapGuaranteeMaxHoleSizeClosures;
  Setting<bool> WrapEnforceCavityExtraction;
  Setting<bool> NruExtractCavities;
  Setting<double> NruExtractCavitiesVolumeThreshold;
  Setting<bool> FilterArtifactsByVolumeRatio;
  Setting<double> IdealizationTolerance;
  Setting<bool> IdealizationProcessExternalDomain;
  Setting<bool> IdealizationRegularizeInternalSurfaces;
  Setting<int> SurfaceOptimizationEffort;
  Setting<double> SurfaceOptimizationSliver;
  Setting<double> SurfaceOptimizationFlatAngle;
  Setting<bool> SurfaceOptimizationDensity;
  Setting<bool> ReservedFlag3;  // copied into the kernel's state
  Setting<bool> RespectSurfaceOptimizationEnr;
  Setting<bool> BoundaryLayerImprinting;
  Setting<int> ReservedInteger3, ReservedInteger4, ReservedInteger5;  // defaults 2, 0 and 4
  Setting<bool> OptimizationPreventComplexSmoothing;

  // The setters that the bridge uses. Each stores the value and marks it set; the real ones refuse a value that is
  // not greater than 0 with an error message on `kernel`, keeping the field as it was. None throws.
  void SetDebug(bool value) { Debug = value; }
  void SetDebugDeep(bool value) { DebugDeep = value; }
  void SetDebugPrefix(const char* value);
  void SetNewWrap(bool value) { NewWrap = value; }
  void SetVerbose(int value) { Verbose = value; }
  void SetKernelVersion(int value) { KernelVersion = value; }
  void SetImportBool(bool value) { ImportBool = value; }
  void SetNumericalResolution(SingleKernel& kernel, double value);
  void SetVolumeMinSize(SingleKernel& kernel, double value);
  void SetVolumeMaxSize(SingleKernel& kernel, double value);
};

}  // namespace ovrin::kernel
