// Updatable mode: the session keeps its process, and meshes again from there when the host changes the sizes.
#include "api/messages.h"
#include "api/run/run.h"
#include "api/session.h"
#include "process/process.h"
#include "vornix/kelvra.h"

namespace {

constexpr int kUpdateMapTypes[] = {VORNIX_SIZEMAP_VERTEX_SIZE, VORNIX_SIZEMAP_SPACE_SIZE, VORNIX_SIZEMAP_VERTEX_METRIC,
                                   VORNIX_SIZEMAP_SPACE_METRIC};

// They speak of a mesh that an update has replaced.
void drop_maps_on_vertices(kelvra_size_callbacks& callbacks) {
  callbacks.vertex_size = {};
  callbacks.vertex_metric = {};
}

// Preprocessing carries the maps on the vertices of an input mesh over to faces.
void drop_maps_on_input_mesh(kelvra_size_callbacks& callbacks) {
  callbacks.face_size = {};
  callbacks.face_metric = {};
}

}  // namespace

namespace {

constexpr const char* kNoRunToUpdate =
    "Error : there is no run to update: an update starts from the last run made with updatable_meshing_mode, and "
    "none has been made, or the last run or update failed\n";

void refuse_update(kelvra_session& session, const char* text) {
  kelvra_message_send(session, kelvra_message_code::refused_call, {}, {}, text);
}

// An update asks sizes in an isotropic run and metrics in an anisotropic one: a map of the other kind is left out.
void say_if_unread(kelvra_session& session, const kelvra_params& params, int32_t type) {
  const bool metric = type == VORNIX_SIZEMAP_VERTEX_METRIC || type == VORNIX_SIZEMAP_SPACE_METRIC;
  if (metric == params.anisotropic) return;
  const int32_t data[] = {type};
  const vx_string text = vx_format(
      "Warning : the size map of type %ld is left out, as the metric does not read it: an update of a run made with "
      "metric=isotropic reads sizes (types 4 and 7), one with metric=anisotropic metrics (types 8 and 9)\n",
      type);
  kelvra_message_send(session, kelvra_message_code::size_maps_unread, data, {}, text.c_str());
}

// Readies the kept process for an update: false, after its text, when it cannot have one.
bool prepares_update(kelvra_session& session) {
  if (!session.options.is_updatable()) {
    kelvra_message_send_text(session, "Cannot update sizemap - updatable meshing mode required\n");
    return false;
  }
  if (!session.process) {
    refuse_update(session, kNoRunToUpdate);
    return false;
  }
  // A run made outside that mode has freed the state of its lines, from which an update starts.
  if (!session.process->dcm) {
    kelvra_message_send_text(session, "Cannot update sizemap - updatable meshing mode required\n");
    return false;
  }
  session.size_map_updated = true;
  session.release_result();

  kelvra_params& params = session.process->params;
  const kelvra_updatable_mode mode = std::exchange(session.options.updatable_meshing_mode, kelvra_updatable_mode::on);
  if (mode == kelvra_updatable_mode::updated) {
    drop_maps_on_vertices(params.callbacks);
    if (session.input_mesh) drop_maps_on_input_mesh(params.callbacks);
  }
  return true;
}

}  // namespace

vx_status kelvra_update_refinement(kelvra_session& session, vornix_sizemap* sizemap) {
  if (!sizemap || !prepares_update(session)) return VX_ERROR;
  int32_t type = 0;
  VX_TRY(vornix_sizemap_get_type(sizemap, &type));
  kelvra_size_callbacks& callbacks = session.process->params.callbacks;
  kelvra_size_callbacks installed;
  VX_TRY(kelvra_install_size_callback(installed, type, sizemap));
  if (type == VORNIX_SIZEMAP_SPACE_SIZE) callbacks.refinement_size = installed.space_size;
  else if (type == VORNIX_SIZEMAP_SPACE_METRIC) callbacks.refinement_metric = installed.space_metric;
  else return VX_ERROR;
  return VX_OK;
}

vornix_status vornix_kelvra_update_sizemap(kelvra_session* session, vornix_sizemap* sizemap) {
  if (!session || !sizemap) return VX_ERROR;
  if (!prepares_update(*session)) return VX_ERROR;
  kelvra_params& params = session->process->params;
  params.physical_mode = kelvra_size_mode::local;
  params.geometric_mode = kelvra_size_mode::none;

  int32_t type = 0;
  VX_TRY(vornix_sizemap_get_type(sizemap, &type));
  if (!vx_contains(kUpdateMapTypes, type)) {
    kelvra_message_send_text(*session, "Invalid sizemap type for updatable surface meshing\n");
    return VX_ERROR;
  }
  VX_TRY(kelvra_install_size_callback(params.callbacks, type, sizemap));
  say_if_unread(*session, params, type);
  return VX_OK;
}

vornix_status vornix_kelvra_update_mesh(kelvra_session* session) {
  if (!session) return VX_ERROR;
  if (!session->options.is_updatable() || (session->process && !session->process->dcm)) {
    refuse_update(*session,
                  "Error : vornix_kelvra_update_mesh needs a run made with updatable_meshing_mode, which keeps what an "
                  "update starts from\n");
    return VX_ERROR;
  }
  if (!session->process) {
    refuse_update(*session, kNoRunToUpdate);
    return VX_ERROR;
  }
  if (!std::exchange(session->size_map_updated, false)) {
    kelvra_message_send_text(*session, "Warning: No sizemaps have been updated\n");
  }
  const auto mode = std::exchange(session->options.updatable_meshing_mode, kelvra_updatable_mode::updated);
  if (mode == kelvra_updatable_mode::updated) drop_maps_on_vertices(session->process->params.callbacks);
  const kelvra_stop_listener listener(*session);
  const vx_status status = vx_guard([&] { return kelvra_run_regenerate(*session); });
  if (status != VX_OK && status != VX_WARNING) kelvra_say_if_stopped(*session, "update the mesh\n");
  return status;
}
