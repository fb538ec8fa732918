// The patch mesher: a host of the surface mesher, which turns a boundary mesh into a CAD of one face.
#include <optional>

#include "api/messages.h"
#include "api/morvane/boundary.h"
#include "api/session.h"
#include "vornix/kelvra.h"
#include "vornix/morvane.h"

namespace {

// Applied before the host gets the session, through the same setter, so the host's own values
// replace them.
constexpr std::pair<const char*, const char*> kDefaultOptions[] = {
    {"physical_size_mode", "global"},
    {"global_physical_size", "1r"},
    {"max_size", "1r"},
    {"gradation", "1.2"},
};

// The plane z = 0.
vx_status morvane_default_parameterisation(const double* uv, double* xyz, double* du, double* dv, double* duu,
                                           double* duv, double* dvv, void*) {
  const std::pair<double*, vec3> outputs[] = {
      {xyz, {uv[0], uv[1], 0}}, {du, {1, 0, 0}}, {dv, {0, 1, 0}}, {duu, {}}, {duv, {}}, {dvv, {}}};
  // An output is null when the caller does not want it; the reading of the boundary asks for xyz
  // alone.
  for (const auto& [output, value] : outputs) {
    if (output) value.store(output);
  }
  return VX_OK;
}

}  // namespace

// A session goes from having no boundary, to holding one, to having made its CAD. A boundary can
// be set in the first state alone, and a computation started in the second alone.
struct morvane_session {
  explicit morvane_session(vornix_context* context)
      : context(context), mesher(vx_allocated(vornix_kelvra_session_new(context))) {
    // Takes the mesher off the context, which leaves the destructor below as its owner.
    vornix_context_detach_object(context, mesher);
  }
  morvane_session(const morvane_session&) = delete;
  // The body runs before the members are destroyed, so the mesher goes while the CAD and DCAD it
  // was given still exist.
  ~morvane_session() { vornix_kelvra_session_delete(mesher); }

  vornix_context* context;
  vornix_kelvra_session* mesher;
  morvane_parameterisation surface{morvane_default_parameterisation};
  std::optional<morvane_boundary> boundary;  // from its reading until a computation succeeds

  // Made by the one computation. They are attached to the context after this session, which is thus destroyed first.
  vx_owned<vornix_dcad> dcad;
  // Once set it stays set, even if the computation then fails, and so refuses a second computation
  // or another boundary.
  vx_owned<vornix_cad> cad;
};

namespace {

void morvane_session_destroy(void* session) { vx_delete(static_cast<morvane_session*>(session)); }

// The surface mesher refuses a null session itself.
vornix_kelvra_session* mesher_of(const morvane_session* session) { return session ? session->mesher : nullptr; }

vx_status compute_mesh(morvane_session& session) {
  session.cad.reset(vx_allocated(vornix_cad_new(session.context)));
  session.dcad.reset(vx_allocated(vornix_dcad_new(session.cad.get())));
  VX_TRY(morvane_build_cad(*session.boundary, session.surface, session.cad.get(), session.dcad.get()));
  VX_TRY(vornix_kelvra_set_dcad(session.mesher, session.dcad.get()));
  // Comes after the host's parameters, so it overrides a use_dravel that the host has set.
  VX_TRY(vornix_kelvra_set_param(session.mesher, "use_dravel", "no"));
  VX_TRY(vornix_kelvra_compute_mesh(session.mesher));
  session.boundary.reset();
  return VX_OK;
}

}  // namespace

morvane_session* vornix_morvane_session_new(vornix_context* context) {
  if (!context) return nullptr;
  vx_unique<morvane_session> session;
  const vx_status status = vx_guard([&] {
    session = vx_make<morvane_session>(context);
    for (const auto& [name, value] : kDefaultOptions) VX_TRY(vornix_kelvra_set_param(session->mesher, name, value));
    // Attaching comes last: if an option is refused, the unique pointer deletes the session and
    // the context never hears of it.
    return vornix_context_attach_object(context, session.get(), morvane_session_destroy);
  });
  return status == VX_OK ? session.release() : nullptr;
}

void vornix_morvane_session_delete(morvane_session* session) {
  if (!session) return;
  vornix_context_delete_attached_object(session->context, session);
  morvane_session_destroy(session);
}

vornix_status vornix_morvane_set_param(morvane_session* session, const char* name, const char* value) {
  return vornix_kelvra_set_param(mesher_of(session), name, value);
}

vornix_status vornix_morvane_get_param(morvane_session* session, const char* name, char* buffer) {
  return vornix_kelvra_get_param(mesher_of(session), name, buffer);
}

// The buffer is zero-filled and holds vx_option_buffer_size bytes. It is not tied to the session,
// and goes back through vornix_morvane_free_generic_buffer.
char* vornix_morvane_calloc_generic_buffer(morvane_session* session) {
  return session ? vornix_kelvra_calloc_generic_buffer(session->mesher) : nullptr;
}

void vornix_morvane_free_generic_buffer(char* buffer) { vornix_kelvra_free_generic_buffer(buffer); }

vornix_status vornix_morvane_set_message_callback(morvane_session* session, vornix_message_fn callback,
                                                  void* user_data) {
  return vornix_kelvra_set_message_callback(mesher_of(session), callback, user_data);
}

vornix_status vornix_morvane_set_interrupt_callback(morvane_session* session, vornix_interrupt_fn callback,
                                                    void* user_data) {
  return vornix_kelvra_set_interrupt_callback(mesher_of(session), callback, user_data);
}

// Belongs before vornix_morvane_set_boundary_mesh, which evaluates the surface at once; a later
// call changes the face but not the stored positions. Only the pointer user_data is kept, so what
// it points to must last through the computation.
vornix_status vornix_morvane_set_parameterisation(morvane_session* session, vornix_surface_fn surface,
                                                  void* user_data) {
  if (!session || !surface) return VX_ERROR;
  session->surface = {surface, user_data};
  return VX_OK;
}

vornix_status vornix_morvane_set_boundary_mesh(morvane_session* session, vornix_mesh* mesh) {
  if (!session || !mesh || session->boundary || session->cad) return VX_ERROR;
  return vx_guard([&] {
    // Filled apart and moved in on success, so a rejected mesh leaves the session without a
    // boundary and another can be given. The host's mesh itself is not kept.
    morvane_boundary boundary;
    if (morvane_read_boundary_mesh(mesh, session->surface, boundary) != VX_OK) {
      kelvra_message_send(*session->mesher, kelvra_message_code::stage_failed, {}, {}, "Invalid input boundary mesh\n");
      return VX_ERROR;
    }
    session->boundary = std::move(boundary);
    return VX_OK;
  });
}

vornix_status vornix_morvane_boundary_edge_is_internal(morvane_session* session, int32_t edge) {
  if (!session || !session->boundary || edge < 1 || edge > vx_count(session->boundary->edges)) return VX_ERROR;
  // Edges are numbered as in the host's mesh, so edge 3 is edges[2]. The mark has to be made
  // before the computation, which reads it while cutting the chains.
  session->boundary->edges[edge - 1].internal = true;
  return VX_OK;
}

vornix_status vornix_morvane_compute_mesh(morvane_session* session) {
  if (!session || !session->boundary || session->cad) return VX_ERROR;
  return vx_guard([&] { return compute_mesh(*session); });
}

vornix_status vornix_morvane_get_mesh(morvane_session* session, vornix_mesh** mesh) {
  return vornix_kelvra_get_mesh(mesher_of(session), mesh);
}

vornix_status vornix_morvane_regain_mesh(morvane_session* session) {
  return vornix_kelvra_regain_mesh(mesher_of(session), nullptr);
}
