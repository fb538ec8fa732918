// The flip of the optimisation: a flat pair is judged by its shapes, a curved one also by how it follows the surface.
#include "mesh2d/optimise/flip_criteria.h"
#include "mesh2d/optimise/flip_measures.h"

namespace {

using diamond = kelvra_mesh2d_diamond;
using triangle_cache = kelvra_mesh2d_triangle_cache;

// Cosines between the normals of a pair.
constexpr double kSharpestNewFold = -0.3;
// Measured on 1 minus the cosine: 0.05 lets normals up to about 18 degrees apart pass for flat,
// while the tolerance below, taken when the chordal error is to be respected, lets through next to
// nothing.
constexpr double kFlatTolerance = 0.05;
constexpr double kChordalFlatTolerance = 1e-9;

constexpr double kFairLengthError = 0.4;
constexpr double kFlatLengthFactor = 0.8;
constexpr double kDecisiveQualityGain = 5;

// The closer the new diagonal lies to the surface, the more of the shape may be given up for it.
struct trade {
  double deviation_gain;  // squared
  double quality_kept;
};
// Deviations are squared, so gains of 4, 16 and 100 mean a diagonal more than 2, 4 and 10 times
// closer to the surface. For that the new shape value may grow to just under 1/0.6, 1/0.3 and
// 1/0.12 of the old one, about 1.7, 3.3 and 8.3 times.
constexpr trade kTrades[] = {{4, 0.6}, {16, 0.3}, {100, 0.12}};

// Two triangles on either side of a diagonal.
struct split {
  const triangle_cache &first, &second;

  // A pair counts as its worse triangle does; lower values are better.
  double quality() const { return std::max(first.quality, second.quality); }
  int normal_count() const { return first.normal_valid + second.normal_valid; }
  // A missing normal yields 1, as for a flat pair, which is why spoils_normals compares the counts
  // before the cosines.
  double cosine() const { return normal_count() == 2 ? dot(first.normal, second.normal) : 1.0; }
};

// A quality of 0 stands for "not computed". Relocation writes that 0 and clears normal_valid for
// the lone triangles around a vertex it has moved, so both are computed afresh here. A normal that
// could not be had is tried again at the next call.
void fill_cache(const kelvra_mesh2d& mesh, int a, int b, int c, triangle_cache& cache) {
  if (cache.quality == 0) cache.quality = mesh2d_quality(mesh, a, b, c);
  if (!cache.normal_valid) {
    cache.normal_valid = kelvra_mesh2d_triangle_unit_normal(mesh.xyz(a), mesh.xyz(b), mesh.xyz(c), cache.normal);
  }
}

bool is_allowed(const kelvra_mesh2d& mesh, const diamond& d, const kelvra_mesh2d_flip_params& params) {
  if (mesh2d_has_label(mesh, d.t, d.n, params.skip_label)) return false;
  const auto is_in_layer = [](const kelvra_mesh2d_vertex& v) { return v.layer_mark == mesh2d_layer_mark::layer; };
  if (mesh.layers && mesh2d_any_corner(mesh, d, is_in_layer)) return false;
  if (mesh.max_size != 0) {
    const double diagonal2 = distance2(mesh.xyz(d.a), mesh.xyz(d.w));
    // A diagonal above the maximal size is still accepted if it is no longer than the one it
    // replaces: with a limit of 10, going from 14 to 12 passes this test, from 9 to 12 does not.
    if (diagonal2 > mesh.max_size_sq && diagonal2 > distance2(mesh.xyz(d.b), mesh.xyz(d.c))) return false;
  }
  return kelvra_mesh2d_flip_keeps_areas(mesh, d, params.min_uv_area) && kelvra_mesh2d_flip_keeps_seam(mesh, d);
}

bool spoils_normals(const split& before, const split& after) {
  if (after.normal_count() < before.normal_count()) return true;
  // A fold sharper than the limit passes only if the present one is at least as sharp: a cosine
  // going from -0.8 to -0.5 is accepted, from -0.2 to -0.5 refused.
  return !(after.cosine() >= kSharpestNewFold || before.cosine() <= after.cosine());
}

// Two triangles of one face that turn their backs on each other cannot both follow it, whatever their shapes.
bool unfolds(const split& before, const split& after) {
  return before.normal_count() == 2 && before.cosine() < 0 && after.cosine() > before.cosine();
}

bool is_curved(const kelvra_mesh2d& mesh, const split& before, const split& after) {
  const double tolerance = mesh.respect_chordal_error != 0 ? kChordalFlatTolerance : kFlatTolerance;
  return std::abs(before.cosine() - 1) >= tolerance || std::abs(after.cosine() - 1) >= tolerance;
}

bool follows_surface_better(mesh2d_flip_effect quality, mesh2d_flip_effect deviation,
                            const kelvra_mesh2d_flip_params& params) {
  // The factor applies to distances, the deviations are squared, hence the square.
  const double to_beat = vx_square(params.deviation_factor) * deviation.after;
  if (quality.before <= params.quality_factor * quality.after) {
    if (deviation.before < to_beat) return false;
  } else if (deviation.before > to_beat) {
    return true;
  }

  const auto pays = [&](const trade& t) {
    return deviation.before > t.deviation_gain * deviation.after && quality.before > t.quality_kept * quality.after;
  };
  if (quality.after <= params.quality_ceiling && std::ranges::any_of(kTrades, pays)) return true;
  // What is left can win by shape alone, from the ceiling upwards and by more than a factor of
  // five. With a ceiling of 4, going from 30 to 5 passes (30 > 25), from 30 to 10 does not.
  if (params.quality_ceiling != 0 && quality.before < params.quality_ceiling) return false;
  return quality.before > kDecisiveQualityGain * quality.after;
}

vx_status is_better(kelvra_mesh2d& mesh, const diamond& d, const split& before, const split& after,
                    const kelvra_mesh2d_flip_params& params, bool& better) {
  const mesh2d_flip_effect quality{before.quality(), after.quality()};
  mesh2d_flip_effect length_error;
  VX_TRY(mesh2d_length_errors(mesh, d, length_error));

  // A pole collects edges: its triangles are slivers in space whatever their shape says.
  const auto is_pole = [&](int v) { return mesh.vertices[v].flags.any(mesh2d_vertex_flag::typed_end); };
  // The present diagonal joins b and c, the new one would join a and w. One that already ends at a
  // pole stays, unless the new one would end at a pole too.
  if (is_pole(d.a) || is_pole(d.w)) {
    better = !(length_error.before < kFairLengthError) || before.cosine() < 0;
  } else if (is_pole(d.b) || is_pole(d.c)) {
    better = false;
  } else if (unfolds(before, after)) {
    better = true;
  } else if (!is_curved(mesh, before, after)) {
    // The shape must improve, and the length error may grow to just under 1/0.8 = 1.25 times its
    // old value: from 0.4 to 0.45 passes, to 0.6 does not. A shape above the ceiling is replaced
    // whatever the lengths.
    better = quality.before > quality.after &&
             (length_error.before > kFlatLengthFactor * length_error.after || quality.before > params.quality_ceiling);
  } else if (params.deviation_factor == 0) {
    better = quality.before > params.quality_factor * quality.after ||
             length_error.before > params.length_factor * length_error.after;
  } else {
    // Next to a tight vertex, the middle in (u,v) is not the middle on the surface.
    mesh2d_flip_effect deviation{1, 1};
    // With a locked corner both deviations stay 1, so no trade pays and only the decisive shape
    // gain can bring about the flip.
    if (!mesh2d_has_locked_corner(mesh, d)) VX_TRY(mesh2d_deviations(mesh, d, deviation));
    better = follows_surface_better(quality, deviation, params);
  }
  return VX_OK;
}

}  // namespace

kelvra_mesh2d_flip_params kelvra_mesh2d_improving_flip_params(const kelvra_mesh2d& mesh) {
  // A gain of a thousandth is asked for so that two diagonals of equal merit do not replace each
  // other in turn.
  constexpr double kLeastGain = 1.001;
  return {.quality_ceiling = mesh.anisotropic_ratio + 3,
          .quality_force = mesh.anisotropic_ratio + 150,
          .quality_factor = kLeastGain,
          .deviation_factor = kLeastGain,
          .length_factor = kLeastGain,
          .min_uv_area = 1e-8};
}

vx_status kelvra_mesh2d_flip_if_better(kelvra_mesh2d& mesh, int t, int k, const kelvra_mesh2d_flip_params& params,
                                       bool& flipped) {
  flipped = false;
  if (mesh.triangles[t].is_constrained(k)) return VX_OK;
  const diamond d = kelvra_mesh2d_diamond_at(mesh, t, k);
  if (!is_allowed(mesh, d, params)) return VX_OK;

  // References into the mesh, so what is computed for the present pair stays cached even if the
  // flip is refused.
  triangle_cache &old_t = mesh.triangle_caches[d.t], &old_n = mesh.triangle_caches[d.n];
  triangle_cache new_t, new_n;
  fill_cache(mesh, d.a, d.b, d.c, old_t);
  fill_cache(mesh, d.b, d.w, d.c, old_n);
  fill_cache(mesh, d.a, d.w, d.c, new_t);
  fill_cache(mesh, d.a, d.b, d.w, new_n);
  const split before{old_t, old_n}, after{new_t, new_n};
  if (spoils_normals(before, after)) return VX_OK;
  VX_TRY(is_better(mesh, d, before, after, params, flipped));
  if (!flipped) return VX_OK;

  kelvra_mesh2d_apply_flip(mesh, d);
  // The assignments below overwrite whole entries, so the stamps are carried over first; otherwise
  // the record of when these triangles last changed would be lost.
  new_t.change_stamp = old_t.change_stamp;
  new_n.change_stamp = old_n.change_stamp;
  old_t = new_t;
  old_n = new_n;
  return VX_OK;
}
