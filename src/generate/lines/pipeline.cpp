#include "generate/lines/dcm.h"
#include "generate/lines/report.h"
#include "generate/lines/segments.h"
#include "generate/lines/stages.h"

namespace {

void dump_if_debugging(const kelvra_dcm& dcm, const char* name) {
  if (dcm.settings.debug) kelvra_dcm_dump(dcm, dcm.settings.debug_directory + name);
}

vx_status prepare_first_pass(kelvra_dcm& dcm) {
  VX_TRY(kelvra_dcm_poll(dcm));
  kelvra_dcm_equalize_lengths(dcm);
  VX_TRY(kelvra_dcm_poll(dcm));
  if (dcm.settings.preserve_manifoldness) {
    kelvra_dcm_mark_multiple_edges(dcm);
  } else {
    kelvra_dcm_mark_double_edges(dcm);
  }
  return kelvra_dcm_poll(dcm);
}

// Records the chords that the sizes ask for, against which the corrections are measured.
void kelvra_dcm_chord_lengths(kelvra_dcm& dcm) {
  for (kelvra_dcm_face& face : dcm.faces) {
    for (auto& segment : face.segments) {
      if (segment->removed) continue;
      segment->reference_uv_chord2 = kelvra_dcm_uv_chord(dcm, *segment).length2();
      segment->reference_chord2 = kelvra_dcm_xyz_chord(dcm, *segment).length2();
    }
  }
}

// Leaves exactly one use of every CAD edge chosen: the first of those that have been, or else its first.
void choose_uses(kelvra_dcm& dcm) {
  for (const auto& [id, curve] : dcm.curves) {
    const auto preferred = std::ranges::find_if(curve, &kelvra_dcm_edge::chosen);
    const kelvra_dcm_edge* chosen = preferred != curve.end() ? *preferred : curve.front();
    for (kelvra_dcm_edge* use : curve) use->chosen = use == chosen;
  }
}

// The vertices of an edge that the DCAD imposes stay as they are, and so does the single segment of a polygonal face's
// side, which would otherwise be split on its other side alone.
bool keeps_its_segments(const kelvra_dcm_edge& use) {
  for (const kelvra_dcm_segment& peer : kelvra_dcm_peers(*use.head)) {
    if (peer.use->imposed || peer.use->polygon_side) return true;
  }
  return false;
}

// A face meshed with quadrilaterals only needs an even number of segments on each of its edges. Where an edge keeps an
// odd number, its face falls back to quadrilaterals among triangles, and says so.
vx_status kelvra_dcm_even_quad_edges(kelvra_dcm& dcm) {
  for (kelvra_dcm_face& face : dcm.faces) {
    if (!face.full_quad) continue;
    for (kelvra_dcm_edge& use : face.uses) {
      const bool odd = (use.vertex_count - 1) % 2 != 0;
      if (odd && !use.degenerate && !keeps_its_segments(use)) VX_TRY(kelvra_dcm_halve(dcm, *use.head));
    }
  }
  return VX_OK;
}

}  // namespace

vx_status kelvra_dcm_run(kelvra_dcm& dcm) {
  if (dcm.pass == 1) VX_TRY(prepare_first_pass(dcm));
  VX_TRY(kelvra_dcm_discretize(dcm));
  dump_if_debugging(dcm, "/ggg");
  kelvra_dcm_chord_lengths(dcm);

  if (dcm.settings.optimize_thin_strips) VX_TRY(kelvra_dcm_thin_strips(dcm));
  choose_uses(dcm);
  dump_if_debugging(dcm, "/opt");

  VX_TRY(kelvra_dcm_guard_points(dcm));
  kelvra_dcm_cycles(dcm);
  VX_TRY(kelvra_dcm_even_quad_edges(dcm));
  VX_TRY(kelvra_dcm_intersections(dcm));
  VX_TRY(kelvra_dcm_even_quad_edges(dcm));
  dump_if_debugging(dcm, "/test");
  // The next pass starts from a grid of its own: the faces are meshed without this one.
  dcm.grid.reset();

  if (dcm.settings.valid) kelvra_dcm_statistics(dcm);
  return VX_OK;
}
