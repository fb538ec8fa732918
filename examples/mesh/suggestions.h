// What the host suggests for a name that it or the mesher does not know.
#pragma once

#include <span>
#include <string_view>

namespace example {

// The options of the mesher that docs/options.md describes.
std::span<const std::string_view> documented_option_names();

// The candidate nearest to a misspelt name, or an empty view when none is near enough to be what was meant: at most
// one edit (a letter added, dropped, changed, or two neighbours swapped) for every three letters of the name.
std::string_view nearest_name(std::string_view name, std::span<const std::string_view> candidates);

}  // namespace example
