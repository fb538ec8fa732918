// The kernel's surfaces and curves behind the callbacks of the core library.
//
// The kernel's adaptors remember the last span that they evaluated: they cannot be shared between threads, and at a
// knot their answer depends on what was asked before. These evaluators have no such memory, so the mesh is the same on
// any number of threads.
#pragma once

#include <Geom2d_Curve.hxx>
#include <Geom_Curve.hxx>
#include <Geom_Surface.hxx>
#include <gp_Trsf.hxx>
#include <memory>

#include "vornix/core.h"

namespace example {

class spline_spans;

class surface_evaluator {
 public:
  surface_evaluator(const Handle(Geom_Surface) & surface, const gp_Trsf& placement);
  ~surface_evaluator();

  // Without the trimming that the file may have put around it.
  const Geom_Surface& surface() const { return *surface_; }
  gp_Pnt value(const gp_Pnt2d& uv) const { return surface_->Value(uv.X(), uv.Y()).Transformed(placement_); }

  // A vornix_surface_fn, whose user data is the evaluator.
  static vornix_status evaluate(const double uv[2], double* xyz, double* su, double* sv, double* suu, double* suv,
                                double* svv, void* self);

 private:
  Handle(Geom_Surface) surface_;
  gp_Trsf placement_;
  std::unique_ptr<spline_spans> spans_;  // of a B-spline surface
};

struct curve_evaluator {
  Handle(Geom2d_Curve) uv_curve;
  Handle(Geom_Curve) space_curve;
  gp_Trsf placement;  // of the space curve

  gp_Pnt value(double t) const { return space_curve->Value(t).Transformed(placement); }

  // The callbacks of an edge, of its 3D curve and of a wire. Their user data is the evaluator.
  static vornix_status evaluate_uv(double t, double* uv, double* first, double* second, void* self);
  static vornix_status evaluate_point(double t, double xyz[3], void* self);
  static vornix_status evaluate_space(double t, double* xyz, double* first, double* second, void* self);
};

}  // namespace example
