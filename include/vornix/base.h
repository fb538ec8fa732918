/* What every header of the family shares: statuses and the allocator. */
#ifndef VORNIX_BASE_H
#define VORNIX_BASE_H

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
#define VORNIX_API __attribute__((visibility("default")))
#else
#define VORNIX_API
#endif

#ifdef __cplusplus
#define VORNIX_BEGIN_DECLS extern "C" {
#define VORNIX_END_DECLS }
#else
#define VORNIX_BEGIN_DECLS
#define VORNIX_END_DECLS
#endif

VORNIX_BEGIN_DECLS

/* The result of a call. Another negative value is a host callback's own failure, which a core-library call that
 * evaluates the callback passes up; the mesher's functions answer VORNIX_ERROR instead, with a message. */
typedef int32_t vornix_status;

enum {
  VORNIX_OK = 0,
  VORNIX_WARNING = 1,   /* finished, with warnings */
  VORNIX_ERROR = -1,    /* bad argument, wrong state or a failed step */
  VORNIX_NO_MEMORY = -5 /* memory ran out */
};

/* The allocator behind every object of the family. It may be called from any thread. Each function answers null when
 * memory runs out; vornix_realloc then leaves the block as it was. A null block is accepted wherever one is taken. */
VORNIX_API void* vornix_malloc(size_t size);
VORNIX_API void* vornix_calloc(size_t count, size_t size);
VORNIX_API void* vornix_realloc(void* block, size_t size);
VORNIX_API void vornix_free(void* block);

VORNIX_END_DECLS

#endif
