/*
 * Evaluates the points and derivatives of kernel surfaces and curves for the callbacks of the core
 * library. A surface is reduced to a plain form once, on construction; a B-spline surface then
 * goes through polynomial caches, one per span, made on demand and shared between threads through
 * atomic slots, while other surfaces and the curves are asked directly. The callbacks refuse a
 * wild parameter before the kernel sees it, compute no higher derivative than their non-null
 * outputs need, and turn exceptions into an error status. Results in space are moved by the
 * placement; those in uv are not.
 */
#include "cad_files/evaluators.h"

#include <BSplSLib_Cache.hxx>
#include <GeomConvert.hxx>
#include <Geom_BSplineSurface.hxx>
#include <Geom_BezierSurface.hxx>
#include <Geom_RectangularTrimmedSurface.hxx>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

namespace example {
namespace {

// The kernel brings a parameter into its period by repeated subtraction, which would never end for a wild one.
constexpr double kWildParameter = 1e10;

// The comparison is false for NaN as well, so NaN and the infinities are refused along with large
// values.
bool is_tame(double parameter) { return std::abs(parameter) < kWildParameter; }

// Points and vectors alike.
template <class Triple>
void put(double* output, Triple value, const gp_Trsf& placement) {
  // A null output means that the caller does not want this value, which may then not have been
  // computed at all.
  if (!output) return;
  // A point is also translated by this, while a vector is only turned and scaled: the overload of
  // the value's own type decides.
  if (placement.Form() != gp_Identity) value.Transform(placement);
  value.Coord(output[0], output[1], output[2]);
}

template <class Pair>
void put(double* output, const Pair& value) {
  if (output) value.Coord(output[0], output[1]);
}

struct surface_values {
  gp_Pnt p;
  gp_Vec du, dv, duu, duv, dvv;
};

template <class Surface>
void differentiate(const Surface& surface, double u, double v, int order, surface_values& s) {
  if (order == 0) return surface.D0(u, v, s.p);
  if (order == 1) return surface.D1(u, v, s.p, s.du, s.dv);
  // The kernel takes the mixed derivative last, after both pure ones, unlike the order of the
  // fields.
  surface.D2(u, v, s.p, s.du, s.dv, s.duu, s.dvv, s.duv);
}

template <class Curve, class Point, class Vector>
void differentiate(const Curve& curve, double t, int order, Point& p, Vector& first, Vector& second) {
  if (order == 0) return curve.D0(t, p);
  if (order == 1) return curve.D1(t, p, first);
  curve.D2(t, p, first, second);
}

// The highest order decides, since the kernel computes the lower ones with it: a second derivative
// wanted alone still gives 2.
int order_wanted(bool first, bool second) { return second ? 2 : first ? 1 : 0; }

// Unwraps until no trimming is left, so that a Bezier patch inside a trimmed surface is converted
// too and can use the span caches.
Handle(Geom_Surface) plain_form(const Handle(Geom_Surface) & surface) {
  if (const auto trimmed = Handle(Geom_RectangularTrimmedSurface)::DownCast(surface))
    return plain_form(trimmed->BasisSurface());
  if (surface->IsKind(STANDARD_TYPE(Geom_BezierSurface))) return GeomConvert::SurfaceToBSplineSurface(surface);
  return surface;
}

// The distinct knots of a B-spline surface in one direction.
struct knot_axis {
  std::vector<double> knots;
  bool periodic;

  knot_axis(const TColStd_Array1OfReal& all, int first, int last, bool periodic)
      : knots(&all(first), &all(last) + 1), periodic(periodic) {}

  size_t span_count() const { return knots.size() - 1; }
  double middle(size_t span) const { return 0.5 * (knots[span] + knots[span + 1]); }

  // Brings the parameter into the period. Without one, the end spans extend beyond the range.
  size_t locate(double& parameter) const {
    // With knots from 0 to 4, 9.5 becomes 1.5 and -1 becomes 3. The clamp catches a rounding error
    // at either end. The caller must evaluate at the changed parameter, not at its own.
    if (periodic && (parameter < knots.front() || parameter > knots.back())) {
      const double period = knots.back() - knots.front();
      parameter = std::clamp(parameter - period * std::floor((parameter - knots.front()) / period), knots.front(),
                             knots.back());
    }
    // The first and last knots are left out of the search, so the result is a valid span for any
    // parameter. With knots 0, 1, 2, 3, the parameter 1 gives span 1, 3 gives span 2, and -5 gives
    // span 0.
    return std::upper_bound(knots.begin() + 1, knots.end() - 1, parameter) - knots.begin() - 1;
  }
};

}  // namespace

// The polynomial form of every span of a B-spline surface, which is several times faster to evaluate than its poles.
// Each is made when first needed, and never changes afterwards.
class spline_spans {
 public:
  explicit spline_spans(const Geom_BSplineSurface& spline)
      : spline_(spline),
        u_(spline.UKnots(), spline.FirstUKnotIndex(), spline.LastUKnotIndex(), spline.IsUPeriodic()),
        v_(spline.VKnots(), spline.FirstVKnotIndex(), spline.LastVKnotIndex(), spline.IsVPeriodic()),
        spans_(u_.span_count() * v_.span_count()) {}
  // Frees the published caches, so no thread may still be evaluating.
  ~spline_spans() {
    for (const auto& span : spans_) delete span.load();
  }

  void evaluate(double u, double v, int order, surface_values& values) {
    const size_t i = u_.locate(u), j = v_.locate(v);
    differentiate(span(i, j), u, v, order, values);
  }

 private:
  const BSplSLib_Cache& span(size_t i, size_t j) {
    std::atomic<BSplSLib_Cache*>& slot = spans_[i * v_.span_count() + j];
    // The acquire pairs with the exchange below: a thread that sees the pointer also sees the
    // finished cache behind it.
    BSplSLib_Cache* known = slot.load(std::memory_order_acquire);
    if (known) return *known;

    const Geom_BSplineSurface& s = spline_;
    // Owned here until published. If the exchange fails, it stores the other thread's cache in
    // known, and this one is freed, as it is when building throws.
    auto made = std::make_unique<BSplSLib_Cache>(s.UDegree(), s.IsUPeriodic(), s.UKnotSequence(), s.VDegree(),
                                                 s.IsVPeriodic(), s.VKnotSequence(), s.Weights());
    // The middle of the span lies clear of its knots, where the choice between two neighbouring
    // spans would be ambiguous.
    made->BuildCache(u_.middle(i), v_.middle(j), s.UKnotSequence(), s.VKnotSequence(), s.Poles(), s.Weights());
    // Another thread may have made the same span meanwhile.
    return slot.compare_exchange_strong(known, made.get()) ? *made.release() : *known;
  }

  // Only a reference: surface_evaluator declares its handle before the spans, so the spline
  // outlives them.
  const Geom_BSplineSurface& spline_;
  knot_axis u_, v_;
  std::vector<std::atomic<BSplSLib_Cache*>> spans_;
};

surface_evaluator::surface_evaluator(const Handle(Geom_Surface) & surface, const gp_Trsf& placement)
    : surface_(plain_form(surface)), placement_(placement) {
  if (const auto spline = Handle(Geom_BSplineSurface)::DownCast(surface_))
    spans_ = std::make_unique<spline_spans>(*spline);
}

// Defaulted here because the header only declares spline_spans, and deleting it needs the complete
// type.
surface_evaluator::~surface_evaluator() = default;

// The outputs are written before the final check, so after an error they may hold numbers that are
// not finite.
vornix_status surface_evaluator::evaluate(const double uv[2], double* xyz, double* su, double* sv, double* suu,
                                          double* suv, double* svv, void* self) try {
  if (!is_tame(uv[0]) || !is_tame(uv[1])) return VORNIX_ERROR;
  const auto& evaluator = *static_cast<const surface_evaluator*>(self);
  const int order = order_wanted(su || sv, suu || suv || svv);
  surface_values s;
  if (evaluator.spans_) {
    evaluator.spans_->evaluate(uv[0], uv[1], order, s);
  } else {
    differentiate(*evaluator.surface_, uv[0], uv[1], order, s);
  }
  put(xyz, s.p, evaluator.placement_);
  put(su, s.du, evaluator.placement_);
  put(sv, s.dv, evaluator.placement_);
  put(suu, s.duu, evaluator.placement_);
  put(suv, s.duv, evaluator.placement_);
  put(svv, s.dvv, evaluator.placement_);
  // Outside its range, a rational surface can run into a zero of its weight.
  return std::isfinite(s.p.X() + s.p.Y() + s.p.Z()) ? VORNIX_OK : VORNIX_ERROR;
} catch (...) {
  return VORNIX_ERROR;
}

vornix_status curve_evaluator::evaluate_uv(double t, double* uv, double* first, double* second, void* self) try {
  if (!is_tame(t)) return VORNIX_ERROR;
  gp_Pnt2d p;
  gp_Vec2d dt, dtt;
  differentiate(*static_cast<const curve_evaluator*>(self)->uv_curve, t, order_wanted(first, second), p, dt, dtt);
  put(uv, p);
  put(first, dt);
  put(second, dtt);
  return VORNIX_OK;
} catch (...) {
  return VORNIX_ERROR;
}

vornix_status curve_evaluator::evaluate_space(double t, double* xyz, double* first, double* second, void* self) try {
  if (!is_tame(t)) return VORNIX_ERROR;
  const auto& evaluator = *static_cast<const curve_evaluator*>(self);
  gp_Pnt p;
  gp_Vec dt, dtt;
  differentiate(*evaluator.space_curve, t, order_wanted(first, second), p, dt, dtt);
  put(xyz, p, evaluator.placement);
  put(first, dt, evaluator.placement);
  put(second, dtt, evaluator.placement);
  return VORNIX_OK;
} catch (...) {
  return VORNIX_ERROR;
}

vornix_status curve_evaluator::evaluate_point(double t, double xyz[3], void* self) {
  return evaluate_space(t, xyz, nullptr, nullptr, self);
}

}  // namespace example
