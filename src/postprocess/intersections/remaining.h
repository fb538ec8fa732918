// What still intersects in the mesh that post-processing hands over.
#pragma once

#include "postprocess/store.h"

// Tests every element of the mesh as it now is (a quadrangle as the two triangles that the prevention cuts it into)
// against the others and against the edges on wires, then lists the triangles and edges that intersect and reports
// how many elements and edges do. The passes after the prevention change the mesh, and
// some of them without testing for intersections: the prevention's own count would describe a mesh that is gone.
// Where the prevention's rounds met no contact at all, they vouch for the mesh that they left: then only the elements
// and wire edges that changed since are tested, against all the others, and the pairs of unchanged elements that share
// a side across faces, which the rounds looked at from one side only.
// The mesh is counted whole when the prevention did not run (`correct_surface_intersections` off): what a run leaves
// uncorrected crosses all the same. VX_WARNING when something intersects, since such a mesh is no sound surface;
// VX_ERROR when the host asks to stop, and then nothing is reported.
vx_status kelvra_mpp_intersection_report_remaining(kelvra_mpp& store);
