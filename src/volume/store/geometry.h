// Geometric routines and element measures of the store. "Volume" is six times the signed volume of a tetrahedron,
// positive when the fourth point lies on the side toward which (p2 - p1) x (p3 - p1) points.
#pragma once

#include <utility>

#include "volume/store/legacy_mesh.h"

// ---- Primitives ----

void ovrin_legacy_tetra_circumcenter(const ovrin_kernel& kernel, const int* ids, double* centre, double* radius_sq);
void ovrin_legacy_normalize(double* vector);
void ovrin_legacy_triangle_normal(const double* a, const double* b, const double* c, double* normal);
void ovrin_legacy_quadrangle_normal(const double* p0, const double* p1, const double* p2, const double* p3,
                                    double* normal);
// Whether two triangles that share exactly one edge meet there at a sharp edge.
bool ovrin_legacy_triangle_pair_test(const ovrin_kernel& kernel, const int* first, const int* second);

double ovrin_legacy_orient3d(const double* p1, const double* p2, const double* p3, const double* p4);
// Twice the area of the triangle; 0 when that is not positive.
double ovrin_legacy_triangle_area(const double* p0, const double* p1, const double* p2);
double ovrin_legacy_angle_degrees(const double* a, const double* b, const double* c);
// Unit vector in the triangle's plane, perpendicular to (p0, p1), pointing toward the centroid.
void ovrin_legacy_edge_inward_normal(const double* p0, const double* p1, const double* p2, double* out);
// How many edges of the first triangle are edges of the second; the last one found goes to `shared`.
int ovrin_legacy_shared_edges(const int* first, const int* second, std::pair<int, int>& shared);

// ---- Measures ----

double ovrin_legacy_tetra_volume(const ovrin_kernel& kernel, int a, int b, int c, int d);
// The volume, or 0.0 when the robust test at the numerical resolution rejects the tetrahedron.
double ovrin_legacy_tetra_volume_checked(const ovrin_kernel& kernel, int a, int b, int c, int d);
// 1 to accept a tetrahedron of volume V at resolution h, 0 to reject it.
int ovrin_legacy_tetra_check(const double* p1, const double* p2, const double* p3, const double* p4, double volume,
                             double resolution, double cosine_limit);
double ovrin_legacy_tetra_quality(const ovrin_kernel& kernel, int a, int b, int c, int d, double volume);
double ovrin_legacy_tetra_quality_identity_metric(const ovrin_kernel& kernel, int a, int b, int c, int d,
                                                  double volume);
double ovrin_legacy_tetra_volume_cached(const ovrin_kernel& kernel, int tetra);

void ovrin_legacy_set_measure_callbacks(ovrin_kernel& kernel, ovrin::kernel::TetraVolumeCallback volume,
                                       ovrin::kernel::TetraQualityCallback quality);
// The plain volume with the identity-metric quality.
void ovrin_legacy_install_measure_callbacks(ovrin_kernel& kernel);
// The volume checked at the numerical resolution with the metric quality.
void ovrin_legacy_install_checked_measure_callbacks(ovrin_kernel& kernel);
bool ovrin_legacy_uses_checked_volume(const ovrin_kernel& kernel);
