// The session's life, options and input.
#include "mesh2d/face_mesher.h"

#include <type_traits>

#include "util/option_text.h"

namespace {

using settings = kelvra_mesh2d_settings;

constexpr vx_keyword<mesh2d_element_generation> kElementGenerations[] = {
    {"triangle", mesh2d_element_generation::triangle},
    {"quad_dominant", mesh2d_element_generation::quad_dominant},
    {"full_quad", mesh2d_element_generation::full_quad},
};

// Each instance is a plain function for one member, which lets the option table hold its address.
// The type of the member picks the reader.
template <auto Field>
vx_status read_field(std::string_view text, settings& into) {
  // Members of type double take the unbounded reader; those of other types take the general one.
  if constexpr (std::is_same_v<std::remove_cvref_t<decltype(into.*Field)>, double>) {
    return vx_read_unbounded_option(text, into.*Field);
  } else {
    return vx_read_option(text, into.*Field);
  }
}

vx_status read_element_generation(std::string_view text, settings& into) {
  return vx_read_keyword(text, kElementGenerations, into.element_generation);
}

// Read as a number and cut down to the bits of `both`: other bits are dropped without an error.
// Text that can't be read leaves the mode as it was.
vx_status read_tight_uv_mode(std::string_view text, settings& into) {
  int value = 0;
  VX_TRY(vx_read_option(text, value));
  into.tight_uv_mode = static_cast<mesh2d_tight_uv_mode>(value & static_cast<int>(mesh2d_tight_uv_mode::both));
  return VX_OK;
}

// Ties an option's name to the function that parses its text and stores the value.
struct option {
  std::string_view name;
  vx_status (*read)(std::string_view text, settings& into);
};

// The names are what callers pass and may differ from the member: "resilient_mode" sets
// `resilient`. Lookup goes through the table one by one, so it does not rely on the order.
constexpr option kOptions[] = {
    {"anisotropic_ratio", read_field<&settings::anisotropic_ratio>},
    {"avoid_triangles_near_boundary", read_field<&settings::avoid_triangles_near_boundary>},
    {"discrete", read_field<&settings::discrete>},
    {"du2", read_field<&settings::du2>},
    {"dv2", read_field<&settings::dv2>},
    {"element_generation", read_element_generation},
    {"generate_rectangle_triangles", read_field<&settings::rectangle_triangles>},
    {"has_periodicity", read_field<&settings::has_periodicity>},
    {"max_size", read_field<&settings::max_size>},
    {"meshflow", read_field<&settings::meshflow>},
    {"optimisation_level", read_field<&settings::optimisation_level>},
    {"optimise", read_field<&settings::optimise>},
    {"quadrilateral_equiangle_skew", read_field<&settings::quadrilateral_equiangle_skew>},
    {"quadrilateral_near_boundary_equiangle_skew", read_field<&settings::quadrilateral_near_boundary_equiangle_skew>},
    {"quadrilateral_planarity_threshold_value", read_field<&settings::quadrilateral_planarity_threshold_value>},
    {"resilient_mode", read_field<&settings::resilient>},
    {"respect_chordal_error", read_field<&settings::respect_chordal_error>},
    {"tight_uv_mode", read_tight_uv_mode},
};

// Takes a void pointer because the context calls it for the sessions attached to it;
// `kelvra_face_mesher_delete` uses it as well.
void destroy_session(void* session) { vx_delete(static_cast<kelvra_face_mesher*>(session)); }

// Refuses a count below 1 and a second call, so records already filled in are not resized. The
// resize runs under a guard because it can throw when memory runs out.
template <class Record>
vx_status make_records(vx_vector<Record>& records, int count) {
  if (count <= 0 || !records.empty()) return VX_ERROR;
  return vx_guard([&] { records.resize(count); });
}

}  // namespace

kelvra_face_mesher* kelvra_face_mesher_new(vornix_context* context) {
  if (!context) return nullptr;
  // Owns the session until the context has accepted it. If an earlier step fails, the session is
  // freed on return and the caller gets null.
  vx_unique<kelvra_face_mesher> session;
  const vx_status status = vx_guard([&] {
    session = vx_make<kelvra_face_mesher>();
    session->context = context;
    // `kelvra_mesh2d_poll` works from this copy of the callback and does not ask the context
    // again.
    VX_TRY(vornix_context_get_interrupt_callback(context, &session->interrupt_fn, &session->interrupt_data));
    return vornix_context_attach_object(context, session.get(), destroy_session);
  });
  return status == VX_OK ? session.release() : nullptr;
}

void kelvra_face_mesher_delete(kelvra_face_mesher* session) {
  if (!session) return;
  // Detached before it is freed, so that the context keeps no pointer to a dead session.
  vornix_context_delete_attached_object(session->context, session);
  destroy_session(session);
}

// A stop is remembered: from then on each poll fails at once without calling back. A callback that
// itself fails counts as no request to stop, and without a callback only a stop already recorded
// counts.
vx_status kelvra_mesh2d_poll(const kelvra_mesh2d_settings& settings) {
  if (!settings.interrupted && settings.interrupt_fn) {
    int32_t stop = 0;
    settings.interrupted = settings.interrupt_fn(&stop, settings.interrupt_data) == VX_OK && stop != 0;
  }
  return settings.interrupted ? VX_ERROR : VX_OK;
}

vx_status kelvra_face_mesher_set_param(kelvra_face_mesher& session, std::string_view name, std::string_view value) {
  const option* found = std::ranges::find(kOptions, name, &option::name);
  // The session is passed as its settings base, so a reader can reach the options but not the
  // boundary or the result.
  return found != std::end(kOptions) ? found->read(value, session) : VX_OK;
}

// Sizes and vertices get the same count, because size k belongs to vertex k.
vx_status kelvra_face_mesher_set_vertex_count(kelvra_face_mesher& session, int count) {
  VX_TRY(make_records(session.boundary.sizes, count));
  return make_records(session.boundary.vertices, count);
}

vx_status kelvra_face_mesher_set_edge_count(kelvra_face_mesher& session, int count) {
  return make_records(session.boundary.edges, count);
}

vx_status kelvra_face_mesher_set_edge(kelvra_face_mesher& session, int i,
                                      const kelvra_face_mesher_boundary_edge& edge) {
  // Until the edge count has been set there are 0 edges, so each i is refused.
  if (i < 1 || i > session.boundary.edge_count()) return VX_ERROR;
  session.boundary.edge(i) = edge;
  return VX_OK;
}

vx_status kelvra_face_mesher_get_element(const kelvra_face_mesher& session, int i,
                                         kelvra_face_mesher_result_element& element) {
  // There is no result before a computation succeeds. On an error `element` is left untouched.
  if (!session.result || i < 1 || i > session.result->element_count()) return VX_ERROR;
  element = session.result->elements[i - 1];
  return VX_OK;
}
