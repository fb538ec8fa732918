// What the line mesher tells the host: messages, validation counters and debug dumps.
#pragma once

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
