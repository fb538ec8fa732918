/*
 * Gives each set of two or more base tags one number of its own, while a single tag stands for
 * itself and the empty set is 0. A request is first expanded to base tags, sorted and freed of
 * repeats, so neither order, repetition nor nesting of composites changes the answer.
 * `definitions` leads from a tag to its set and `composites` from a set back to its tag; a new
 * composite must enter both.
 */
#include "vornix/tag_system.h"

#include "core/support.h"

struct vornix_tag_system {
  using tag_set = vx_vector<int32_t>;  // base tags, ascending

  core_lookup<int32_t, tag_set> definitions;  // of every known tag; a base tag is defined by itself
  core_ordered_map<tag_set, int32_t> composites;
  // The next number to try; numbers already known as tags are passed over when a composite is
  // made.
  int32_t next_composite = VORNIX_FIRST_COMPOSITE_TAG;
  // Counted in tags, and at least 1, as a base tag's definition holds itself.
  int longest_definition = 1;
};

namespace {

using tag_set = vornix_tag_system::tag_set;

// An unknown tag becomes a base tag, with a set of one element; a known one, composite or not,
// keeps its definition.
const tag_set& learn(vornix_tag_system& system, int32_t tag) {
  return system.definitions.try_emplace(tag, 1, tag).first->second;
}

// If tag C stands for {2, 5}, the request {5, C, 0, 3} gathers 5, 2, 5, 3 and returns {2, 3, 5}.
tag_set expand(vornix_tag_system& system, std::span<const int32_t> tags) {
  tag_set set;
  for (const int32_t tag : tags) {
    if (tag == 0) continue;
    const tag_set& definition = learn(system, tag);
    set.insert(set.end(), definition.begin(), definition.end());
  }
  std::sort(set.begin(), set.end());
  set.erase(std::unique(set.begin(), set.end()), set.end());
  return set;
}

int32_t tag_of(vornix_tag_system& system, const tag_set& set) {
  if (set.size() < 2) return set.empty() ? 0 : set.front();
  if (const auto known = system.composites.find(set); known != system.composites.end()) return known->second;

  while (system.definitions.contains(system.next_composite)) ++system.next_composite;
  system.longest_definition = std::max(system.longest_definition, vx_count(set));
  // The number is not advanced here: now that it is defined, the loop above steps over it next
  // time.
  system.definitions.emplace(system.next_composite, set);
  system.composites.emplace(set, system.next_composite);
  return system.next_composite;
}

}  // namespace

vornix_tag_system* vornix_tag_system_new(int32_t capacity) {
  constexpr int32_t kLargestHint = 1 << 16;
  return core_construct([&] {
    auto system = vx_make<vornix_tag_system>();
    // The capacity is only a hint: a negative one counts as 0, and a huge one reserves no more
    // than 65536 entries.
    system->definitions.reserve(std::clamp(capacity, 0, kLargestHint));
    return system.release();
  });
}

vornix_tag_system* vornix_tag_system_clone(const vornix_tag_system* system) {
  return system ? core_construct([&] { return vx_new<vornix_tag_system>(*system); }) : nullptr;
}

void vornix_tag_system_delete(vornix_tag_system* system) { vx_delete(system); }

vornix_status vornix_tag_system_add_base_tag(vornix_tag_system* system, int32_t tag) {
  if (!system) return VX_ERROR;
  // Registering a tag also keeps its number from being given to a later composite.
  return tag == 0 ? VX_OK : vx_guard([&] { learn(*system, tag); });
}

vornix_status vornix_tag_system_get_composite_tag(vornix_tag_system* system, const int32_t* tags, int32_t count,
                                                  int32_t* composite) {
  if (!system || !core_is_array(tags, count)) return VX_ERROR;
  return vx_guard([&] { core_put(composite, tag_of(*system, expand(*system, std::span(tags, count)))); });
}

vornix_status vornix_tag_system_get_buffer_size(const vornix_tag_system* system, int32_t* bytes) {
  // With a longest definition of 3 tags this answers 12 bytes, enough for the definition of any
  // tag.
  return core_get(
      system, [](auto& s) { return s.longest_definition * sizeof(int32_t); }, bytes);
}

vornix_status vornix_tag_system_get_composite_tag_definition(const vornix_tag_system* system, int32_t tag,
                                                             int32_t* count, int32_t* base_tags) {
  if (!system) return VX_ERROR;
  // An unknown tag is answered as its own definition without being learned, and 0 has an empty
  // one.
  std::span<const int32_t> definition(&tag, tag == 0 ? 0 : 1);
  if (const auto known = system->definitions.find(tag); known != system->definitions.end()) definition = known->second;
  core_put(count, definition.size());
  if (base_tags) std::copy(definition.begin(), definition.end(), base_tags);
  return VX_OK;
}
