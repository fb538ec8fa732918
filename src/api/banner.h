// The framed texts that open and close a session.
#pragma once

#include <string_view>

#include "util/memory.h"

// The texts are borrowed. An empty one is left out, with the words that would introduce it.
struct kelvra_banner {
  std::string_view product;
  std::string_view version;
  std::string_view build_date;
  std::string_view rights;
  int level = 2;  // below 1, both texts are empty
};

// Names the product, the date of the run, the operating system and the modules in use.
vx_string kelvra_banner_begin_text(const kelvra_banner& banner);

// Names the product and its build.
vx_string kelvra_banner_end_text(const kelvra_banner& banner);
