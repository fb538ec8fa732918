// The vertices that the host's DCAD imposes, written onto the exported edges and wires.
#pragma once

#include "dravel/model/model.h"

// Imposes on `edge`, the export of `curve`, the required vertices in the curve's span, and fits the edge's range to
// those that stand for its ends. Counts them in the model's statistics.
vx_status dravel_export_required_vertices(const dravel_curve& curve, vornix_cad_edge* edge, vornix_dcad* dcad);

vx_status dravel_export_required_vertices(const dravel_wire& wire, const vornix_cad_wire* copy, vornix_dcad* dcad);

// Sends the counts, with a warning when ends were added or vertices lost.
void dravel_report_required_vertices(const dravel_model& model);
