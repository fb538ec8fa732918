// Options by name. vornix_kelvra_set_param and vornix_kelvra_get_param are the host's way in.
#pragma once

#include <string_view>

#include "util/memory.h"

struct kelvra_options;
struct kelvra_session;

// The value of one of the mesher's own options, also of those that the host cannot read back. Empty for an unknown
// name, and for a value that has no text.
vx_string kelvra_option_text(const kelvra_options& options, std::string_view name);

// The main name of every option that the mesher stores, in the order of the table.
vx_vector<std::string_view> kelvra_option_names();

// Sends the main options and their values as text messages.
void kelvra_option_dump(kelvra_session& session);
