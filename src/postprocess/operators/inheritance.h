// What the entities that survive a swap or a collapse take over from those that vanish: tags, statuses and locations.
#pragma once

#include <span>

#include "postprocess/store.h"

// A tag of 0 becomes `other`. Two different tags give their composite if the host allows it; else `tag` stays.
vx_status kelvra_mpp_absorb_tag(kelvra_mpp& store, int& tag, int other);

// Deletes an edge, and its second-order node if it has one of its own.
void kelvra_mpp_delete_edge(kelvra_mpp& store, int e);

// Of the edges at v that have the same ends only the first is kept, with the highest status and all the tags.
vx_status kelvra_mpp_merge_parallel_edges(kelvra_mpp& store, int v);

// Makes each element list, after its own locations, the same records: one for every piece of face that any of them
// covers. None may lie on a polygonal face.
void kelvra_mpp_merge_element_locations(kelvra_mpp& store, std::span<const int> elements);
// The same for the elements around v.
void kelvra_mpp_collapse_merge_locations(kelvra_mpp& store, int v);

// Appends the locations of the edge between the two vertices to every other edge at `removed`.
void kelvra_mpp_collapse_merge_edge_locations(kelvra_mpp& store, int removed, int kept);
