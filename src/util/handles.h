// Ownership of core-library objects.
#pragma once

#include <memory>

#include "vornix/core.h"

struct vx_handle_deleter {
  void operator()(vornix_context* p) const { vornix_context_delete(p); }
  void operator()(vornix_message* p) const { vornix_message_delete(p); }
  void operator()(vornix_cad* p) const { vornix_cad_delete(p); }
  void operator()(vornix_cad_face* p) const { vornix_cad_face_delete(p); }
  void operator()(vornix_cad_edge* p) const { vornix_cad_edge_delete(p); }
  void operator()(vornix_cad_wire* p) const { vornix_cad_wire_delete(p); }
  void operator()(vornix_dcad* p) const { vornix_dcad_delete(p); }
  void operator()(vornix_mesh* p) const { vornix_mesh_delete(p); }
  void operator()(vornix_sizemap* p) const { vornix_sizemap_delete(p); }
  void operator()(vornix_element_generation_map* p) const { vornix_element_generation_map_delete(p); }
  void operator()(vornix_tag_system* p) const { vornix_tag_system_delete(p); }
};

// Owns a core object, or one reference to a face, an edge or a wire.
//
// A context deletes what is still attached to it, oldest first. An owner that can outlive the context, or that the
// context destroys after the object, must therefore detach the object (vornix_context_detach_object).
template <class T>
using vx_owned = std::unique_ptr<T, vx_handle_deleter>;

struct vx_generic_buffer_deleter {
  void operator()(int32_t* p) const { vornix_cad_free_generic_buffer(p); }
};

// A buffer of ids from vornix_cad_calloc_generic_buffer or vornix_mesh_calloc_generic_buffer.
using vx_id_buffer = std::unique_ptr<int32_t, vx_generic_buffer_deleter>;
