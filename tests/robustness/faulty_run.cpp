/*
 * Wraps the evaluators, size maps and interrupt poll of a scenario's run so that a chosen call
 * goes wrong, then judges whether the result admits it. The constructor installs the wrappers
 * once, and each computation sets the call to strike and restarts the count. Callbacks are counted
 * in `strikes`, allocations by the allocator's own countdown. `is_honest` reads what the last
 * computation left, so it has to come before the next one.
 */
#include "robustness/faulty_run.h"

#include <algorithm>
#include <limits>

#include "core/allocator.h"

namespace {

// A call number that no run reaches: nothing strikes, yet the calls are still counted, which tells
// a caller how many moments there are to try.
constexpr int64_t kNever = std::numeric_limits<int64_t>::max();
constexpr int kFaceNotMeshed = 3008001, kFaceDiscarded = 3008002;
// Coarse meshes of the same round solid differ by this much.
constexpr double kAreaTolerance = 0.1;

// Fields left out mean a failure that strikes once. SurfaceFails thus returns an error at one
// call, while SurfaceStaysNan returns VORNIX_OK with NaN from that call on.
constexpr fault kFaults[] = {
    {"NoMemory", fault_site::allocation},
    {"Interrupt", fault_site::poll},
    {"SurfaceFails", fault_site::surface},
    {"SurfaceNan", fault_site::surface, symptom::nan},
    {"SurfaceKeepsFailing", fault_site::surface, symptom::failure, true},
    {"SurfaceStaysNan", fault_site::surface, symptom::nan, true},
    {"DerivativesNan", fault_site::surface, symptom::nan_derivatives},
    {"DerivativesStayNan", fault_site::surface, symptom::nan_derivatives, true},
    {"CurveFails", fault_site::curve},
    {"CurveNan", fault_site::curve, symptom::nan},
    {"SizeFails", fault_site::size},
    {"SizeNan", fault_site::size, symptom::nan},
    {"SizeStaysNan", fault_site::size, symptom::nan, true},
};

faulty_run& run_of(void* data) { return *static_cast<faulty_run*>(data); }

}  // namespace

std::span<const fault> faults() { return kFaults; }

// The scenario is prepared first, since the taps wrap the faces, edges and wires that it builds.
// The callbacks keep `this`, so the object must stay where it was constructed.
faulty_run::faulty_run(const scenario& scenario, const fault& fault) : fault_(fault) {
  scenario.prepare(*this);
  tap_evaluators();
  set_size_maps();
  const auto poll = [](int32_t* stop, void* run) -> vornix_status {
    *stop = run_of(run).strikes(fault_site::poll);
    // The poll itself succeeds; the request to stop travels in `*stop`.
    return VORNIX_OK;
  };
  vornix_kelvra_set_interrupt_callback(session(), poll, this);
}

// The callbacks hold pointers to the taps, which stay valid because a deque does not move its
// elements when it grows at the end. Each tap copies the host's callback before the assignment
// replaces it. Surfaces and wires give 3 coordinates, edges 2, as their curves lie in uv.
void faulty_run::tap_evaluators() {
  const auto surface = [](const double uv[2], double* p, double* su, double* sv, double* suu, double* suv, double* svv,
                          void* data) {
    const auto& [run, host, dimension] = *static_cast<tap<vornix_surface_fn>*>(data);
    host.function(uv, p, su, sv, suu, suv, svv, host.data);
    return run->answer(fault_site::surface, dimension, {p, su, sv, suu, suv, svv});
  };
  const auto curve = [](double t, double* p, double* dt, double* dtt, void* data) {
    const auto& [run, host, dimension] = *static_cast<tap<vornix_curve_fn>*>(data);
    host.function(t, p, dt, dtt, host.data);
    return run->answer(fault_site::curve, dimension, {p, dt, dtt});
  };
  for (const auto& face : model.cad()->faces) {
    face->surface = {surface, &surface_taps_.emplace_back(this, face->surface, 3)};
    for (const auto& edge : face->edges) edge->curve = {curve, &curve_taps_.emplace_back(this, edge->curve, 2)};
  }
  for (const auto& wire : model.cad()->wires) wire->curve = {curve, &curve_taps_.emplace_back(this, wire->curve, 3)};
}

// They are read where the scenario's sizes are local. The first point asks for less, which gives gradation its work.
void faulty_run::set_size_maps() {
  // The three maps share one site, so the nth size call may concern a face, an edge or a point.
  vornix_kelvra_set_sizemap_iso_cad_face(
      session(), [](int32_t, const double*, double* size, void* run) { return run_of(run).answer_size(0.6, size); },
      this);
  vornix_kelvra_set_sizemap_iso_cad_edge(
      session(), [](int32_t, double, double* size, void* run) { return run_of(run).answer_size(0.5, size); }, this);
  vornix_kelvra_set_sizemap_iso_cad_point(
      session(), [](int32_t id, double* size, void* run) { return run_of(run).answer_size(id == 1 ? 0.2 : 0.5, size); },
      this);
}

// Calls to other sites leave the count alone. With `faulty_call_` at 5, a passing fault strikes
// call 5 only, a lasting one calls 5, 6, 7 and so on.
bool faulty_run::strikes(fault_site site) {
  if (site != fault_.site) return false;
  const int64_t call = ++calls_;
  return fault_.lasts ? call >= faulty_call_ : call == faulty_call_;
}

vornix_status faulty_run::answer(fault_site site, int dimension, std::initializer_list<double*> outputs) {
  if (!strikes(site)) return VORNIX_OK;
  // A failure spoils the outputs too, which shows up a caller that does not look at the status.
  for (double* output : std::span(outputs).subspan(fault_.shows == symptom::nan_derivatives ? 1 : 0)) {
    // Outputs that the caller did not ask for are null. For `nan_derivatives` the first output,
    // the point itself, has been skipped and stays good.
    if (output) std::fill_n(output, dimension, std::numeric_limits<double>::quiet_NaN());
  }
  // The NaN symptoms answer VORNIX_OK, so only the values betray them.
  return fault_.shows == symptom::failure ? VORNIX_ERROR : VORNIX_OK;
}

vornix_status faulty_run::answer_size(double wanted, double* size) {
  *size = wanted;
  return answer(fault_site::size, 1, {size});
}

vornix_status faulty_run::compute_with_fault_at(int64_t n) {
  faulty_call_ = n;
  calls_ = 0;
  if (fault_.site != fault_site::allocation) return compute();
  vx_allocator_fail_at(n);
  const vornix_status status = compute();
  // Allocations do not pass through `strikes`, so their count is what the countdown has lost: from
  // 100 with 40 left, 60.
  calls_ = n - vx_allocator_countdown();
  vx_allocator_fail_at(0);
  return status;
}

vornix_status faulty_run::compute_without_fault() { return compute_with_fault_at(kNever); }

// The message must carry the face's id as its sole integer.
bool faulty_run::reported(int number, int face) const {
  return std::ranges::any_of(messages(number),
                             [&](const recorded_message& message) { return message.integers == std::vector{face}; });
}

testing::AssertionResult faulty_run::is_honest(vornix_status status, const mesh_report& expected) const {
  using testing::AssertionFailure;
  // A negative status is honest whatever else was left behind; a warning or success has to be
  // borne out by the mesh.
  if (status < 0) return testing::AssertionSuccess();
  // Whichever stage the host interrupts, the run ends with a failure.
  if (fault_.site == fault_site::poll && calls_ >= faulty_call_) return AssertionFailure() << "interruption ignored";
  if (!mesh()) return AssertionFailure() << "no mesh";

  const mesh_snapshot result = snapshot();
  // Checked before measuring: a NaN area would pass the tolerance below, as comparisons with NaN
  // are false.
  if (!std::ranges::all_of(result.points, [](vec3 p) { return is_finite(p); })) {
    return AssertionFailure() << "a vertex is not finite";
  }
  const mesh_report found = measure(result);
  if (found.element_tags != expected.element_tags) {
    for (const int face : expected.element_tags) {
      // A discarded face needs only its message, a face not meshed needs the warning status as
      // well. With faces missing, the curves, area and closedness of the whole solid no longer
      // apply, so the checks end here.
      if (found.element_tags.contains(face) || reported(kFaceDiscarded, face)) continue;
      if (status != VORNIX_WARNING || !reported(kFaceNotMeshed, face))
        return AssertionFailure() << "a face is silently lost";
    }
    return testing::AssertionSuccess();
  }
  if (found.edge_tags != expected.edge_tags) return AssertionFailure() << "a curve is silently lost";
  // Against an area of 20, 21.5 is off by 0.075 and passes, 22.5 by 0.125 and does not.
  if (std::abs(found.area / expected.area - 1) > kAreaTolerance) return AssertionFailure() << "area " << found.area;
  return is_sound_solid(found, 2);
}
