/*
 * Turns the state of the line mesher into text for the host, and reads back the host's wish to
 * stop. Each text passes through kelvra_dcm_send, which drops it when there is no callback. The
 * statistics compare the chords of every face with their recorded references, then reduce these
 * ratios and the faces' own counts to extremes over the model. The references must be there first:
 * kelvra_dcm_run records them right after the discretization, before the corrections. Nothing here
 * changes the lines.
 */
#include "generate/lines/report.h"

#include "generate/lines/segments.h"
#include "util/handles.h"
#include "vornix/context.h"

namespace {

constexpr int kFaceCountersVerbosity = 100;

// The pass is part of the name, which keeps the counters of successive passes apart: in pass 2,
// shift.count becomes VALID.dcm.2.shift.count.
void send_counter(const kelvra_dcm& dcm, const char* name, int value) {
  kelvra_dcm_send(dcm, 0, vx_format("VALID.dcm.%d.%s = %ld\n", dcm.pass, name, value).c_str());
}

void send_counter(const kelvra_dcm& dcm, const char* name, double value) {
  kelvra_dcm_send(dcm, 0, vx_format("VALID.dcm.%d.%s = %e\n", dcm.pass, name, value).c_str());
}

// The squared chords of a face's segments, relative to what they were before the corrections.
struct chord_ratios {
  // Stays infinite, while the other two stay 0, when a face has no segment to measure.
  double smallest = vx_infinity;
  double largest = 0;
  double average = 0;
};

chord_ratios measure_chords(const kelvra_dcm& dcm, const kelvra_dcm_face& face) {
  chord_ratios ratios;
  double sum = 0;
  int count = 0;
  for (const auto& segment : face.segments) {
    // A reference of 0 cannot serve as a divisor, and a removed segment is no longer part of the
    // line.
    if (segment->removed || segment->reference_chord2 == 0) continue;
    // Both lengths are squared, and a split hands the whole segment's reference to each part: a
    // straight segment cut in the middle gives two ratios of 0.25, not 0.5.
    const double ratio = kelvra_dcm_xyz_chord(dcm, *segment).length2() / segment->reference_chord2;
    ratios.smallest = std::min(ratios.smallest, ratio);
    ratios.largest = std::max(ratios.largest, ratio);
    sum += ratio;
    ++count;
  }
  if (count > 0) ratios.average = sum / count;
  return ratios;
}

void kelvra_dcm_face_statistics(const kelvra_dcm& dcm, const kelvra_dcm_face& face, const chord_ratios& ratios) {
  send_counter(dcm, "%s.face.id", face.id);
  send_counter(dcm, "%s.bc_point.count", face.built_point_count);
  send_counter(dcm, "%s.thin_strip.split_point.count", face.thin_strip_split_count);
  send_counter(dcm, "%s.split_point.count", face.split_count);
  send_counter(dcm, "%s.decim_point.count", face.decimation_count);
  send_counter(dcm, "%s.ac_point.count", face.point_count);
  send_counter(dcm, "%s.max_diff_to_backmap", ratios.largest);
  send_counter(dcm, "%s.min_diff_to_backmap", ratios.smallest);
  send_counter(dcm, "%s.average_diff_to_backmap", ratios.average);
}

// An extreme over the faces, and the first face that reaches it.
template <class T>
struct extreme {
  const char* name;
  const char* face_name;
  T value = 0;
  // Remains 1 when no face improves on the starting value.
  int face_number = 1;

  void raise_to(T candidate, int number) {
    // The strict comparison keeps the first face on a tie: counts of 0, 3 and 3 give the value 3
    // and face 2.
    if (candidate > value) value = candidate, face_number = number;
  }
  void lower_to(T candidate, int number) {
    if (candidate < value) value = candidate, face_number = number;
  }
  void send(const kelvra_dcm& dcm) const {
    send_counter(dcm, name, value);
    send_counter(dcm, face_name, face_number);
  }
};

void send_face_counters(const kelvra_dcm& dcm) {
  extreme<int> strip_splits{"max_strip_split.count", "max_strip_split.face.number"};
  extreme<int> splits{"max_split.count", "max_split.face.number"};
  extreme<int> decimations{"max_decim.count", "max_decim.face.number"};
  // A minimum has to start from infinity, since no ratio could go below the default of 0.
  extreme<double> smallest_ratio{"min_diff_to_backmap", "min_diff_to_backmap.face.number", vx_infinity};
  extreme<double> largest_ratio{"max_diff_to_backmap", "max_diff_to_backmap.face.number"};
  // Faces are reported by their position, counted from 1, and not by their id.
  for (int number = 1; number <= vx_count(dcm.faces); ++number) {
    const kelvra_dcm_face& face = dcm.faces[number - 1];
    const chord_ratios ratios = measure_chords(dcm, face);
    if (dcm.settings.verbosity >= kFaceCountersVerbosity) kelvra_dcm_face_statistics(dcm, face, ratios);
    strip_splits.raise_to(face.thin_strip_split_count, number);
    splits.raise_to(face.split_count, number);
    decimations.raise_to(face.decimation_count, number);
    smallest_ratio.lower_to(ratios.smallest, number);
    largest_ratio.raise_to(ratios.largest, number);
  }
  strip_splits.send(dcm);
  splits.send(dcm);
  decimations.send(dcm);
  smallest_ratio.send(dcm);
  largest_ratio.send(dcm);
}

}  // namespace

void kelvra_dcm_send(const kelvra_dcm& dcm, int number, const char* text) {
  const kelvra_dcm_settings& settings = dcm.settings;
  if (!settings.message_callback) return;
  const vx_owned<vornix_message> message(vx_allocated(vornix_message_new(settings.context, number, text, "kelvra")));
  settings.message_callback(message.get(), settings.message_data);
}

vx_status kelvra_dcm_poll(const kelvra_dcm& dcm) {
  const kelvra_dcm_settings& settings = dcm.settings;
  int32_t stop = 0;
  // A stop takes a callback that succeeds and also sets a nonzero value. One that fails, or leaves
  // the value alone, lets the meshing go on.
  const bool stopped = settings.interrupt_callback &&
                       settings.interrupt_callback(&stop, settings.interrupt_data) == VX_OK && stop != 0;
  return stopped ? VX_ERROR : VX_OK;
}

// The shift and thin counts concern the current pass alone, as kelvra_dcm_remesh sets them back to
// 0. Each face that still has an intersection gets a line of its own.
void kelvra_dcm_statistics(const kelvra_dcm& dcm) {
  send_face_counters(dcm);
  send_counter(dcm, "shift.count", dcm.shift_count);
  send_counter(dcm, "thin.count", dcm.thin_count);
  for (int number = 1; number <= vx_count(dcm.faces); ++number) {
    if (dcm.faces[number - 1].intersection_remains) send_counter(dcm, "face_with_remaining_intersection", number);
  }
}
