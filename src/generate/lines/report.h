// What the line mesher tells the host, and asks it: messages, validation counters, debug dumps and polls of the
// interrupt.
#pragma once

#include <cstdint>

#include "generate/lines/dcm.h"
#include "util/format.h"

void kelvra_dcm_send(const kelvra_dcm& dcm, int number, const char* text);

// A plain text, sent from the given verbosity on.
template <class... Args>
void kelvra_dcm_trace(const kelvra_dcm& dcm, int verbosity, const char* format, const Args&... arguments) {
  if (dcm.settings.verbosity >= verbosity) kelvra_dcm_send(dcm, 0, vx_format(format, arguments...).c_str());
}

// Sends the validation counters of the pass: how much the corrections changed the lines, and what they left undone.
void kelvra_dcm_statistics(const kelvra_dcm& dcm);

// Writes the lines of every face, in space and in its parametric plane, and of every wire, as meshes of edges whose
// file names start with `prefix`. A file that cannot be written is no failure.
void kelvra_dcm_dump(const kelvra_dcm& dcm, const vx_string& prefix);

// VX_ERROR when the host asks to stop.
vx_status kelvra_dcm_poll(const kelvra_dcm& dcm);

// Polls at the first step of a long loop and then once in every `period` steps. One counter runs across all the faces or
// lines of a stage, so that many small ones go no longer without a poll than a few large ones. A poll changes nothing
// but the status.
class kelvra_dcm_poll_counter {
 public:
  explicit kelvra_dcm_poll_counter(int period) : period_(period), since_poll_(period) {}

  // Called once a step, whose cost `weight` is in the loop's unit.
  vx_status step(const kelvra_dcm& dcm, int weight = 1) {
    if (since_poll_ < period_) {
      since_poll_ += weight;
      return VX_OK;
    }
    since_poll_ = weight;
    return kelvra_dcm_poll(dcm);
  }

 private:
  int period_;
  int64_t since_poll_;
};
