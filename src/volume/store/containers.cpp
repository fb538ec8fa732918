/*
 * Builds a growable int list, three chained hashes and a face table on the vornix allocator. Each
 * hash is reached through one struct of references to its fields, so growing, re-linking and
 * freeing are written once for all three. An insertion searches the key's chain, grows the arrays
 * when count has reached capacity, takes the next id and links it. Ids survive growth and a
 * changed bucket count because entries stay in their slots. The face table joins a triple hash to
 * payload and pair arrays that carry capacities of their own.
 */
#include "volume/store/containers.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "vornix/base.h"

namespace {

// Room added to a full hash: a seventeenth, and at least 21 entries.
int grown_capacity(int capacity) { return capacity + std::max(capacity / 17, 21); }

// Resizes an int array to n slots; null on failure, the old array kept.
template <class T>
bool resize(T*& array, long n) {
  // At least one element is requested, so a size of 0 is not passed on, where a null result could
  // not be told from a failure.
  void* block = vornix_realloc(array, static_cast<size_t>(std::max(n, 1L)) * sizeof(T));
  if (!block) return false;
  array = static_cast<T*>(block);
  return true;
}

// The chained hashes share their layout: entries of `width` ints, heads and links.
struct chained {
  // References, not copies: a chained passed by value still updates the counts and array pointers
  // of the record it was made from.
  int& count;
  int& capacity;
  int& bucket_count;
  int*& entries;
  int*& heads;
  int*& next;
  int width;
};

chained view(ovrin_legacy_int_set& s) { return {s.count, s.capacity, s.bucket_count, s.keys, s.heads, s.next, 1}; }
chained view(ovrin_legacy_pair_hash& h) {
  return {h.count, h.capacity, h.bucket_count, h.pairs, h.heads, h.next, 2};
}
chained view(ovrin_legacy_triple_hash& h) {
  return {h.count, h.capacity, h.bucket_count, h.triples, h.heads, h.next, 3};
}

// Entry id starts at int id x width, so entry 4 of a triple hash starts at int 12.
const int* entry(const chained& h, int id) { return h.entries + static_cast<long>(id) * h.width; }

// Re-links every entry under the current bucket count; ids do not change.
void relink(chained& h) {
  std::fill(h.heads, h.heads + h.bucket_count, 0);
  // Going down while pushing at the head leaves each chain in ascending id order: if 2 and 5 share
  // a bucket, 5 is pushed first and 2 lands before it.
  for (int id = h.count; id >= 1; --id) {
    const uint32_t b = ovrin_legacy_bucket(entry(h, id), h.width, h.bucket_count);
    h.next[id] = h.heads[b];
    h.heads[b] = id;
  }
}

// A larger bucket count adds zeroed heads and re-links the entries, so every stored key is found again.
int resize_chained(chained h, int bucket_count, int capacity) {
  // For both sizes 0 means "leave as it is". Buckets come first because the links below are
  // allocated only when there are buckets.
  if (bucket_count != 0) {
    if (!resize(h.heads, bucket_count)) return -5;
    const int old = h.bucket_count;
    // Heads that already existed keep their chains; when the count shrinks the range is empty.
    std::fill(h.heads + std::min(old, bucket_count), h.heads + bucket_count, 0);
    h.bucket_count = bucket_count;
    if (old != bucket_count && h.count > 0 && h.next) relink(h);
  }
  if (capacity != 0) {
    // One slot more than the capacity, since ids start at 1: capacity 10 in a pair hash takes 22
    // ints.
    if (!resize(h.entries, static_cast<long>(capacity + 1) * h.width)) return -5;
    if (h.bucket_count > 0) {
      if (!resize(h.next, capacity + 1L)) return -5;
      h.next[0] = 0;
    }
    // Recorded only after both arrays have grown, so after a failure the old capacity still fits
    // them.
    h.capacity = capacity;
  }
  return 0;
}

void free_chained(chained h) {
  vornix_free(h.entries);
  vornix_free(h.heads);
  vornix_free(h.next);
  h.entries = h.heads = h.next = nullptr;
}

// Links a new entry at the end of its bucket's chain.
void link_last(chained& h, int id) {
  // Walks the whole chain to keep it in insertion order; the key must already be stored in its
  // slot, because the bucket is computed from there.
  const uint32_t b = ovrin_legacy_bucket(entry(h, id), h.width, h.bucket_count);
  h.next[id] = 0;
  if (h.heads[b] == 0) {
    h.heads[b] = id;
    return;
  }
  int last = h.heads[b];
  while (h.next[last] != 0) last = h.next[last];
  h.next[last] = id;
}

template <class Hash>
Hash* new_chained(int bucket_count, int capacity) {
  // Zeroed memory gives null arrays and zero counts, the state from which resize_chained can
  // allocate everything for the first time.
  auto* hash = static_cast<Hash*>(vornix_calloc(1, sizeof(Hash)));
  if (!hash) return nullptr;
  if (resize_chained(view(*hash), bucket_count, capacity) != 0) {
    free_chained(view(*hash));
    vornix_free(hash);
    return nullptr;
  }
  return hash;
}

bool same_triple(const int* a, const int* b) {
  // Sorted copies make the order of the corners irrelevant: (3, 1, 2) equals (1, 2, 3).
  int x[3] = {a[0], a[1], a[2]}, y[3] = {b[0], b[1], b[2]};
  std::sort(x, x + 3);
  std::sort(y, y + 3);
  return x[0] == y[0] && x[1] == y[1] && x[2] == y[2];
}

}  // namespace

// The product does not depend on the order of the ints, so all orderings of a triple fall into one
// bucket, which same_triple relies on. With 11 buckets (0, 5, 7) gives 1 x 5 x 7 = 35, bucket 2,
// and so does (5, 0, 7). bucket_count must be positive.
uint32_t ovrin_legacy_bucket(const int* key, int n, int bucket_count) {
  uint32_t product = static_cast<uint32_t>(key[0]);
  if (n > 1) {
    if (product == 0) product = 1;
    for (int i = 1; i < n; ++i)
      if (key[i] != 0) product *= static_cast<uint32_t>(key[i]);
  }
  return (product % static_cast<uint32_t>(bucket_count)) & 0x7fffffffu;
}

// ---- List ----

ovrin_legacy_int_list* ovrin_legacy_int_list_new(int capacity) {
  if (capacity <= 0) return nullptr;
  auto* list = static_cast<ovrin_legacy_int_list*>(vornix_calloc(1, sizeof(ovrin_legacy_int_list)));
  if (!list) return nullptr;
  list->items = static_cast<int*>(vornix_malloc(static_cast<size_t>(capacity) * sizeof(int)));
  if (!list->items) {
    vornix_free(list);
    return nullptr;
  }
  list->capacity = capacity;
  return list;
}

// Returns the new count, which is the 1-based position of the value, or 0 when there is no list or
// growth fails; the stored items are then unchanged.
int ovrin_legacy_int_list_push(ovrin_legacy_int_list* list, int value) {
  if (!list) return 0;
  if (list->count >= list->capacity) {
    // The constant term keeps small lists from growing in tiny steps: 10 becomes 31, then 73.
    const int capacity = 2 * list->capacity + 11;
    if (!resize(list->items, capacity)) return 0;
    list->capacity = capacity;
  }
  list->items[list->count] = value;
  return ++list->count;
}

void ovrin_legacy_int_list_free(ovrin_legacy_int_list* list) {
  if (!list) return;
  vornix_free(list->items);
  vornix_free(list);
}

// ---- Set ----

ovrin_legacy_int_set* ovrin_legacy_int_set_new(int bucket_count, int capacity) {
  return new_chained<ovrin_legacy_int_set>(bucket_count, capacity);
}

int ovrin_legacy_int_set_resize(ovrin_legacy_int_set* set, int bucket_count, int capacity) {
  return resize_chained(view(*set), bucket_count, capacity);
}

void ovrin_legacy_int_set_resize_or_throw(ovrin_legacy_int_set* set, int bucket_count, int capacity) {
  if (ovrin_legacy_int_set_resize(set, bucket_count, capacity) != 0) throw std::bad_alloc();
}

int ovrin_legacy_int_set_find(const ovrin_legacy_int_set* set, const int* key) {
  if (!set || !set->heads || set->bucket_count < 1) return 0;
  for (int id = set->heads[ovrin_legacy_bucket(key, 1, set->bucket_count)]; id != 0; id = set->next[id])
    if (set->keys[id] == *key) return id;
  return 0;
}

// A key already present returns its old id and adds nothing. Failed growth throws, whereas a set
// without buckets returns 0.
int ovrin_legacy_int_set_insert(ovrin_legacy_int_set* set, const int* key) {
  if (!set->heads || set->bucket_count < 1) return 0;
  if (const int id = ovrin_legacy_int_set_find(set, key)) return id;
  // Capacity 100 grows by 21 to 121, capacity 1000 by 58 to 1058. Growth must come before the
  // count is raised.
  if (set->count == set->capacity) ovrin_legacy_int_set_resize_or_throw(set, 0, grown_capacity(set->capacity));
  const int id = ++set->count;
  set->keys[id] = *key;
  chained h = view(*set);
  link_last(h, id);
  return id;
}

// Does not look for duplicates, so equal keys get separate ids. It also works without buckets, as
// a plain numbered array, and reports failed growth as 0 instead of throwing.
int ovrin_legacy_int_set_append(ovrin_legacy_int_set* set, const int* key) {
  if (set->count == set->capacity && ovrin_legacy_int_set_resize(set, 0, grown_capacity(set->capacity)) != 0) return 0;
  const int id = ++set->count;
  set->keys[id] = key ? *key : 0;
  if (set->bucket_count > 0 && set->heads) {
    // A null key is stored as 0, and a single key of 0 belongs to bucket 0, so both land in the
    // same chain.
    const uint32_t b = key ? ovrin_legacy_bucket(key, 1, set->bucket_count) : 0;
    set->next[id] = set->heads[b];
    set->heads[b] = id;
  }
  return id;
}

void ovrin_legacy_int_set_release(ovrin_legacy_int_set* set) {
  free_chained(view(*set));
  // The bucket count must drop with the arrays: a later resize zeroes heads only from the old
  // count upward.
  set->count = set->capacity = set->bucket_count = 0;
}

void ovrin_legacy_int_set_free(ovrin_legacy_int_set* set) {
  if (!set) return;
  ovrin_legacy_int_set_release(set);
  vornix_free(set);
}

// Keeps the arrays and their capacity. Old keys and links stay in memory but are unreachable from
// the zeroed heads, and ids start again at 1.
void ovrin_legacy_hash_clear(ovrin_legacy_int_set* set) {
  set->count = 0;
  if (set->heads) std::fill(set->heads, set->heads + set->bucket_count, 0);
}

// ---- Pair and triple hashes ----

ovrin_legacy_pair_hash* ovrin_legacy_pair_hash_new(int bucket_count, int capacity) {
  return new_chained<ovrin_legacy_pair_hash>(bucket_count, capacity);
}

int ovrin_legacy_pair_hash_resize(ovrin_legacy_pair_hash* hash, int bucket_count, int capacity) {
  return resize_chained(view(*hash), bucket_count, capacity);
}

void ovrin_legacy_pair_hash_free(ovrin_legacy_pair_hash* hash) {
  if (!hash) return;
  free_chained(view(*hash));
  vornix_free(hash);
}

ovrin_legacy_triple_hash* ovrin_legacy_triple_hash_new(int bucket_count, int capacity) {
  return new_chained<ovrin_legacy_triple_hash>(bucket_count, capacity);
}

int ovrin_legacy_triple_hash_resize(ovrin_legacy_triple_hash* hash, int bucket_count, int capacity) {
  return resize_chained(view(*hash), bucket_count, capacity);
}

// Finds a triple in any corner order and returns its id; the stored order remains that of the
// first insertion. Failed growth returns 0 and leaves the entries as they were.
int ovrin_legacy_triple_hash_insert(ovrin_legacy_triple_hash* hash, const int* triple) {
  if (!hash->heads || hash->bucket_count < 1) return 0;
  chained h = view(*hash);  // refers to the fields, so it follows a growth
  for (int id = hash->heads[ovrin_legacy_bucket(triple, 3, hash->bucket_count)]; id != 0; id = hash->next[id])
    if (same_triple(entry(h, id), triple)) return id;
  if (hash->count == hash->capacity &&
      ovrin_legacy_triple_hash_resize(hash, 0, grown_capacity(hash->capacity)) != 0)
    return 0;
  const int id = ++hash->count;
  std::copy(triple, triple + 3, hash->triples + 3L * id);
  link_last(h, id);
  return id;
}

void ovrin_legacy_triple_hash_free(ovrin_legacy_triple_hash* hash) {
  if (!hash) return;
  free_chained(view(*hash));
  vornix_free(hash);
}

// ---- Face table ----

namespace {

bool resize_pairs(ovrin_legacy_face_table& table, int pair_capacity) {
  // Record 0 needs clearing only on the first allocation; later reallocations preserve it.
  const bool fresh = table.pairs == nullptr;
  if (!resize(table.pairs, 2L * (pair_capacity + 1)) || !resize(table.pair_next, pair_capacity + 1L)) return false;
  if (fresh) {
    table.pairs[0] = table.pairs[1] = 0;
    table.pair_next[0] = 0;
  }
  table.pair_capacity = pair_capacity;
  return true;
}

bool resize_payload(ovrin_legacy_face_table& table, int capacity) {
  if (!resize(table.payload, static_cast<long>(table.width) * capacity)) return false;
  // Only payload beyond the old capacity is zeroed: with width 2, growing from 10 to 15 entries
  // clears ints 20 to 29.
  const long from = static_cast<long>(table.width) * std::min(table.capacity, capacity);
  std::fill(table.payload + from, table.payload + static_cast<long>(table.width) * capacity, 0);
  table.capacity = capacity;
  return true;
}

}  // namespace

ovrin_legacy_face_table* ovrin_legacy_face_table_new(int bucket_count, int capacity, int width, int pairs_per_entry) {
  if (bucket_count < 1 || width < 1) return nullptr;
  auto* table = static_cast<ovrin_legacy_face_table*>(vornix_calloc(1, sizeof(ovrin_legacy_face_table)));
  if (!table) return nullptr;
  table->width = width;
  table->hash = ovrin_legacy_triple_hash_new(bucket_count, capacity);
  // A product of 0 leaves the pair arrays null; a later resize can create them.
  const long pair_capacity = static_cast<long>(capacity) * pairs_per_entry;
  if (!table->hash || !resize_payload(*table, capacity) ||
      (pair_capacity != 0 && !resize_pairs(*table, static_cast<int>(pair_capacity)))) {
    ovrin_legacy_face_table_free(table);
    return nullptr;
  }
  return table;
}

// Sizes of 0 leave their part alone. An insertion that grows the hash directly does not extend the
// payload, so table->capacity, not the hash's capacity, tells which entries have payload.
int ovrin_legacy_face_table_resize(ovrin_legacy_face_table* table, int bucket_count, int capacity, int pair_capacity) {
  if (ovrin_legacy_triple_hash_resize(table->hash, bucket_count, capacity) != 0) return -5;
  if (capacity != 0 && !resize_payload(*table, capacity)) return -5;
  if (pair_capacity != 0 && !resize_pairs(*table, pair_capacity)) return -5;
  return 0;
}

void ovrin_legacy_face_table_free(ovrin_legacy_face_table* table) {
  if (!table) return;
  ovrin_legacy_triple_hash_free(table->hash);
  vornix_free(table->payload);
  vornix_free(table->pairs);
  vornix_free(table->pair_next);
  vornix_free(table);
}
