// Along an edge of length L, a size may grow by L times the logarithm of the gradation: the growth rate. Sweeps over
// the edges enforce this until the sizes settle. A move is a relative change of a size.
#include "process/gradation/state.h"
#include "process/sizes.h"

namespace {

using kind = kelvra_gradation_kind;

// Bounds the work when moves never fall to the threshold; the sizes then stay as the last sweep
// left them.
constexpr int kMaxSweeps = 500;
constexpr int kSweepVerbosity = 4;
// Compared with a relative change: a size of 2 lowered by 0.0001 is a move of 0.00005 and counts
// as settled.
constexpr double kSettledIsoMove = 0.0001;
constexpr double kSettledAnisoMove = 0.001;
// Sizes fall away from imposed ones by this gradation, or by the run's if that is larger.
constexpr double kRaisingGradation = 2;

// For edges through the volume, the volume rate replaces whichever rate the stage asked for,
// including that of the raising stages.
double growth_rate(const kelvra_gradation_state& state, double surface_rate) {
  return state.through_volume ? state.model.params->log_volume_gradation : surface_rate;
}

// Repeats `sweep(number)`, then `equalise(number)` on a periodic model, until they move nothing by more than `settled`
// or the host asks to stop. Answers the largest move.
template <class Sweep, class Equalise>
double sweep_until_settled(const kelvra_gradation_state& state, const char* heading, double settled, Sweep sweep,
                           Equalise equalise) {
  const kelvra_cad_model& model = state.model;
  const kelvra_process& process = *model.process;
  double largest = 0;
  // The state is const here, but the sweep sets `stopped` through its own reference, so the loop
  // sees a stop after the sweep that met it.
  for (int number = 1; number <= kMaxSweeps && !state.stopped; ++number) {
    kelvra_trace(process, kSweepVerbosity, heading, number);
    double move = sweep(number);
    if (model.flags.any(kelvra_model_flag::periodic)) {
      const double periodic_move = equalise(number);
      kelvra_say(process, "pmove max : %lf\n", periodic_move);
      move = std::max(move, periodic_move);
    }
    kelvra_trace(process, kSweepVerbosity, "move_max : %e\n", move);
    largest = std::max(largest, move);
    if (move <= settled) break;
  }
  return largest;
}

// ---- Isotropic sizes ----

enum class sweep_mode { raising = 0, limiting = 1 };

// Answers the change relative to the old size: from 4 down to 3 is a move of 0.25. The negated
// test also leaves the size alone when the comparison involves a NaN.
double lower_size(float& size, double limit) {
  if (!(limit < size)) return 0;
  const double move = (size - limit) / size;
  size = static_cast<float>(limit);
  return move;
}

// Needs `vertex_kinds` to be filled, since it writes to it; the raising stages run under that
// condition. The division needs a non-zero size, which the calling edge function has checked.
double raise_size(kelvra_gradation_state& state, int vertex, float& size, double floor) {
  if (!(floor > size) || state.is_imposed(vertex)) return 0;
  vx_flags<kelvra_size_flag>& flags = state.model.vertices.sizes[vertex].flags;
  if (flags.any(kelvra_size_flag::curved)) return 0;

  const double move = (floor - size) / size;
  size = static_cast<float>(floor);
  flags.set(kelvra_size_flag::raised);
  // From now on this vertex raises its own neighbours, even along later edges of the same sweep,
  // so one sweep can carry an imposed size across several edges.
  state.vertex_kinds[vertex] = kind::reached;
  return move;
}

// Zero sizes and edges of no length take no part. Both modes enforce the same bound, large <=
// small + growth, but limiting moves the large end and raising moves the small one.
double kelvra_gradation_iso_edge(kelvra_gradation_state& state, std::span<float> sizes,
                                 const kelvra_gradation_edge& edge, sweep_mode mode, double rate) {
  int small = edge.vertex_a, large = edge.vertex_b;
  if (sizes[small] > sizes[large]) std::swap(small, large);
  if (sizes[small] == 0 || sizes[large] == 0 || sizes[large] == kelvra_unset_size || edge.length == 0) return 0;

  const double growth = edge.length * rate;
  if (sizes[small] == kelvra_unset_size) {
    sizes[small] = static_cast<float>(std::min(growth + sizes[large], state.model.params->max_size));
    // A full move is far above the settling threshold, so another sweep follows and can carry the
    // new size further.
    return 1;
  }
  if (mode == sweep_mode::limiting) {
    // With sizes 1 and 3, length 2 and rate 0.5, the growth is 1: the large size drops to 2, a
    // move of 1/3.
    return state.is_imposed(large) ? 0 : lower_size(sizes[large], growth + sizes[small]);
  }
  // With the same numbers the small size rises from 1 to 3 - 1 = 2, a move of 1. A free large end
  // is no reason to raise anything, or ordinary coarse regions would spread into fine ones.
  return state.vertex_kinds[large] == kind::free ? 0 : raise_size(state, small, sizes[small], sizes[large] - growth);
}

// Sizes change in place, so an edge sees what earlier edges of the same sweep did, and the outcome
// can depend on the order of the edges.
double run_iso_stage(kelvra_gradation_state& state, std::span<float> sizes, sweep_mode mode, double surface_rate) {
  const double rate = growth_rate(state, surface_rate);
  const auto sweep = [&](int) {
    double move = 0;
    for (const kelvra_gradation_edge& edge : state.edges) {
      if (!state.keep_going(1)) break;
      move = std::max(move, kelvra_gradation_iso_edge(state, sizes, edge, mode, rate));
    }
    return move;
  };
  return sweep_until_settled(state, "\nGradate iso : iter %ld\n", kSettledIsoMove, sweep,
                             [&](int) { return kelvra_periodic_gradation_iso(state.periodic_groups, sizes); });
}

// An imposed size cannot be lowered to suit its neighbours, so they are raised towards it, before and after.
double kelvra_gradation_iso(kelvra_gradation_state& state, std::span<float> sizes) {
  const kelvra_params& params = *state.model.params;
  // Without kinds there is nothing imposed to raise towards, and raising would index an empty
  // array.
  if (state.vertex_kinds.empty()) return run_iso_stage(state, sizes, sweep_mode::limiting, params.log_gradation);

  // A gradation of 1.3 gives log 2, about 0.69, and a gradation of 3 gives log 3, about 1.10.
  const double last_rate = std::log(std::max(kRaisingGradation, params.gradation));
  // The braces matter: a braced list is evaluated from left to right, which fixes the order of the
  // stages, each working on the sizes the last one left.
  return std::max({run_iso_stage(state, sizes, sweep_mode::raising, std::log(kRaisingGradation)),
                   run_iso_stage(state, sizes, sweep_mode::limiting, params.log_gradation),
                   run_iso_stage(state, sizes, sweep_mode::raising, last_rate)});
}

// ---- Metrics ----

struct aniso_sweeps {
  kelvra_gradation_state& state;
  const kelvra_params& params;
  std::span<const float> floor;            // the graded smallest sizes, below which no metric goes
  vx_vector<kelvra_vertex_size>& current;  // the model's
  vx_vector<kelvra_vertex_size> snapshot;  // as the sweep found them
  vx_vector<int> last_moved;               // the number of a sweep, per vertex
  int number = 0;
};

bool is_unset(const kelvra_vertex_size& size) { return size.metric.h[0] == kelvra_unset_size; }

// Grows the source's metric as the sweep found it, then caps all three sizes at the largest
// allowed. Answers a full move so that the sweeps go on.
double fill_metric(aniso_sweeps& sweeps, int source, int target, double growth) {
  kelvra_metric& metric = sweeps.current[target].metric;
  const kelvra_metric grown = kelvra_size_grown(sweeps.snapshot[source].metric, growth);
  kelvra_metric_unite(sweeps.params.inverse_ratio, metric, grown, metric);
  for (float& h : metric.h) h = std::min(h, static_cast<float>(sweeps.params.max_size));
  sweeps.last_moved[target] = sweeps.number;
  return 1;
}

// Tightens the target's metric by the source's grown one. The source is read from the snapshot, so
// changes made during this sweep do not travel on until the next.
double limit_metric(aniso_sweeps& sweeps, int source, int target, double growth) {
  // A source that got its first metric in this sweep has its say in the next.
  if (sweeps.state.is_imposed(target) || is_unset(sweeps.snapshot[source])) return 0;
  kelvra_metric& metric = sweeps.current[target].metric;
  const std::array<float, 3> old = metric.h;
  metric = kelvra_size_combine(sweeps.params, metric, kelvra_size_grown(sweeps.snapshot[source].metric, growth));

  double move = 0;
  for (int i = 0; i < 3; ++i) {
    // The floor is applied before the move is measured, so a reduction that it cancels does not
    // count as movement and cannot keep the sweeps running.
    metric.h[i] = std::max(metric.h[i], sweeps.floor[target]);
    move = std::max(move, std::abs(double{old[i]} - metric.h[i]) / old[i]);
  }
  if (move == 0) return 0;
  // Without this stamp, the next sweep could skip the edges of this vertex and its change would
  // not spread.
  sweeps.last_moved[target] = sweeps.number;
  if (!sweeps.state.vertex_kinds.empty()) sweeps.state.vertex_kinds[target] = kind::reached;
  return move;
}

double kelvra_gradation_aniso_edge(aniso_sweeps& sweeps, const kelvra_gradation_edge& edge, double rate) {
  const auto [a, b, length] = edge;
  if (is_unset(sweeps.snapshot[a]) && is_unset(sweeps.snapshot[b])) return 0;
  const double growth = length * rate;
  // An end that is still unset was unset in the snapshot too, and the test above rules out two
  // such ends, so the other end has a metric to grow.
  if (is_unset(sweeps.current[a])) return fill_metric(sweeps, b, a, growth);
  if (is_unset(sweeps.current[b])) return fill_metric(sweeps, a, b, growth);
  return std::max({limit_metric(sweeps, a, b, growth), limit_metric(sweeps, b, a, growth)});
}

// `floor` holds one entry per vertex and so gives `last_moved` its length. Metrics are written
// straight into the model's table, with no copy back at the end.
double kelvra_gradation_aniso(kelvra_gradation_state& state, std::span<const float> floor) {
  kelvra_cad_model& model = state.model;
  aniso_sweeps sweeps{state, *model.params, floor, model.vertices.sizes, {}, vx_vector<int>(floor.size())};
  const double rate = growth_rate(state, model.params->log_gradation);
  const auto sweep = [&](int number) {
    sweeps.number = number;
    sweeps.snapshot = sweeps.current;
    double move = 0;
    if (!state.keep_going(vx_count(sweeps.current))) return move;
    for (const kelvra_gradation_edge& edge : state.edges) {
      if (!state.keep_going(1)) break;
      // An edge whose ends have both been still since before the last sweep would give the same
      // result again. In sweep 5 it runs if an end carries stamp 4 or 5; in sweep 1 the initial
      // stamps of 0 let every edge through.
      if (std::max(sweeps.last_moved[edge.vertex_a], sweeps.last_moved[edge.vertex_b]) < number - 1) continue;
      move = std::max(move, kelvra_gradation_aniso_edge(sweeps, edge, rate));
    }
    return move;
  };
  return sweep_until_settled(state, "\nGradate aniso : iter %ld \n", kSettledAnisoMove, sweep, [&](int number) {
    // Equalising stamps the vertices it may change with this sweep's number, so the next sweep
    // visits their edges.
    return kelvra_periodic_gradation_aniso(state.periodic_groups, sweeps.current, sweeps.last_moved, number);
  });
}

}  // namespace

// Grades one scalar per vertex first. In an isotropic run these are the result; in an anisotropic
// one they are the smallest sizes of the metrics, and serve as the floor for grading the metrics
// themselves, whose move is then the answer.
double kelvra_gradation_surface(kelvra_gradation_state& state) {
  const bool anisotropic = state.model.params->anisotropic;
  if (state.edges.empty() || (anisotropic && state.model.process->meshflow)) return 0;

  vx_vector<kelvra_vertex_size>& records = state.model.vertices.sizes;
  vx_vector<float> sizes(records.size());
  for (size_t v = 0; v < sizes.size(); ++v) sizes[v] = anisotropic ? records[v].metric.min_size() : records[v].iso();
  const double move = kelvra_gradation_iso(state, sizes);
  if (anisotropic) return kelvra_gradation_aniso(state, sizes);

  for (size_t v = 0; v < sizes.size(); ++v) records[v].iso() = sizes[v];
  return move;
}
