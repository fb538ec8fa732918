// Small procedural containers of 32-bit integers shared by the store's routines: a growable list, a chained hash set,
// chained hashes of pairs and triples, and a face table. Owned by their users; exhausted memory shows as a null
// record, an id of 0 or the status -5, except where an operation says it throws.
//
// The three chained hashes number their entries from 1 in insertion order (slot 0 holds none); a bucket head holds
// the first entry of its chain and `next` the following one, 0 ending both. The bucket of a key is computed in
// wrapping unsigned 32-bit arithmetic, masked with 0x7fffffff: a single key mod the bucket count; a pair or triple
// as (first int, or 1 when it is 0) times each further non-zero int, mod the bucket count.
#pragma once

#include <cstdint>

struct ovrin_legacy_int_list {
  int capacity;
  int count;
  int* items;  // 0-based
};

struct ovrin_legacy_int_set {
  int count;         // highest entry id
  int capacity;      // entry slots, slot 0 aside
  int bucket_count;  // fixed when the set is made
  int* keys;         // capacity + 1, slot = id
  int* heads;        // bucket_count
  int* next;         // capacity + 1
};

struct ovrin_legacy_pair_hash {
  int count;
  int capacity;
  int bucket_count;
  int* pairs;  // 2 x (capacity + 1), slot = id
  int* heads;
  int* next;
};

struct ovrin_legacy_triple_hash {
  int count;
  int capacity;
  int bucket_count;
  int* triples;  // 3 x (capacity + 1), slot = id
  int* heads;
  int* next;
};

struct ovrin_legacy_face_table {
  ovrin_legacy_triple_hash* hash;  // owned: the face keys
  int capacity;                    // entries for which payload exists
  int* payload;                    // width per entry, entry e at (e - 1) x width
  int* pairs;                      // two ints per record, pair_capacity + 1 records, record 0 unused
  int* pair_next;                  // pair_capacity + 1
  int width;                       // at least 1
  int pair_count;
  int pair_capacity;
};

// The bucket of a key of `n` ints under the rule above.
uint32_t ovrin_legacy_bucket(const int* key, int n, int bucket_count);

ovrin_legacy_int_list* ovrin_legacy_int_list_new(int capacity);
int ovrin_legacy_int_list_push(ovrin_legacy_int_list* list, int value);
void ovrin_legacy_int_list_free(ovrin_legacy_int_list* list);

ovrin_legacy_int_set* ovrin_legacy_int_set_new(int bucket_count, int capacity);
int ovrin_legacy_int_set_resize(ovrin_legacy_int_set* set, int bucket_count, int capacity);
void ovrin_legacy_int_set_resize_or_throw(ovrin_legacy_int_set* set, int bucket_count, int capacity);
int ovrin_legacy_int_set_find(const ovrin_legacy_int_set* set, const int* key);
int ovrin_legacy_int_set_insert(ovrin_legacy_int_set* set, const int* key);
int ovrin_legacy_int_set_append(ovrin_legacy_int_set* set, const int* key);
void ovrin_legacy_int_set_release(ovrin_legacy_int_set* set);
void ovrin_legacy_int_set_free(ovrin_legacy_int_set* set);
void ovrin_legacy_hash_clear(ovrin_legacy_int_set* set);

ovrin_legacy_pair_hash* ovrin_legacy_pair_hash_new(int bucket_count, int capacity);
int ovrin_legacy_pair_hash_resize(ovrin_legacy_pair_hash* hash, int bucket_count, int capacity);
void ovrin_legacy_pair_hash_free(ovrin_legacy_pair_hash* hash);

ovrin_legacy_triple_hash* ovrin_legacy_triple_hash_new(int bucket_count, int capacity);
int ovrin_legacy_triple_hash_resize(ovrin_legacy_triple_hash* hash, int bucket_count, int capacity);
int ovrin_legacy_triple_hash_insert(ovrin_legacy_triple_hash* hash, const int* triple);
void ovrin_legacy_triple_hash_free(ovrin_legacy_triple_hash* hash);

ovrin_legacy_face_table* ovrin_legacy_face_table_new(int bucket_count, int capacity, int width, int pairs_per_entry);
int ovrin_legacy_face_table_resize(ovrin_legacy_face_table* table, int bucket_count, int capacity, int pair_capacity);
void ovrin_legacy_face_table_free(ovrin_legacy_face_table* table);
