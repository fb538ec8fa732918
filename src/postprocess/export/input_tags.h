#pragma once

#include "postprocess/store.h"
#include "util/containers.h"
#include "util/status.h"

// The tag of the input under element t, by the store's association callback, which must be set. An element of a
// polygonal face leaves `tag` as it is. `votes` is scratch.
vx_status kelvra_mpp_input_tag(const kelvra_mpp& store, int t, vx_int_map& votes, int& tag);
