/* Tag systems give one number, a composite tag, to each set of tags that ends up on a merged entity. */
#pragma once

#include <stdint.h>

#include "vornix/base.h"

VORNIX_BEGIN_DECLS

typedef struct vornix_tag_system vornix_tag_system;

/* Composite tags are numbered from here upwards, skipping the tags that the system knows. */
enum { VORNIX_FIRST_COMPOSITE_TAG = 1 << 30 };

/* An empty system, the caller's until a CAD or a mesh takes it over. `capacity` is a hint of the number of tags. */
VORNIX_API vornix_tag_system* vornix_tag_system_new(int32_t capacity);
/* A copy with all the definitions. */
VORNIX_API vornix_tag_system* vornix_tag_system_clone(const vornix_tag_system* system);
VORNIX_API void vornix_tag_system_delete(vornix_tag_system* system);

/* Declares a tag as used, so that no new composite takes its number. */
VORNIX_API vornix_status vornix_tag_system_add_base_tag(vornix_tag_system* system, int32_t tag);
/* The tag that stands for a set. Composites are expanded, zeros and repeats dropped; an empty set gives 0, a single
 * tag itself, and equal sets the same number. */
VORNIX_API vornix_status vornix_tag_system_get_composite_tag(vornix_tag_system* system, const int32_t* tags,
                                                             int32_t count, int32_t* composite);
/* The size in bytes of a buffer that can hold any definition. */
VORNIX_API vornix_status vornix_tag_system_get_buffer_size(const vornix_tag_system* system, int32_t* bytes);
/* Writes the base tags that `tag` stands for, ascending, into the caller's buffer of the size given above; a null
 * buffer asks for the count alone. A base tag stands for itself, and 0 for nothing. */
VORNIX_API vornix_status vornix_tag_system_get_composite_tag_definition(const vornix_tag_system* system, int32_t tag,
                                                                        int32_t* count, int32_t* base_tags);

VORNIX_END_DECLS
