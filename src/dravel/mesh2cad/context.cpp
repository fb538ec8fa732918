// The context of a run from an input mesh, and the run itself.
#include "dravel/mesh2cad/mesh2cad.h"
#include "dravel/preprocess.h"

namespace {

// Every stage reports through VX_TRY, so the first status that is not OK ends the run and the
// later stages never see a half-made context. The polls between stages give the session a point to
// stop the run at.
vx_status run_stages(dravel_mesh2cad& context, dravel_session& session) {
  VX_TRY(dravel_run_step(session, "Not enough memory to read and clean the input mesh\n",
                         [&] { return dravel_mesh2cad_import_mesh(context); }));
  VX_TRY(dravel_poll(session));
  // Stamps and counter restart together: with the counter alone at 0, a stamp left on a face by
  // the import could equal one handed out later.
  for (dravel_mesh2cad_face& face : context.structure->faces) face.stamp = 0;
  context.stamp_counter = 0;
  VX_TRY(dravel_run_step(session, "Not enough memory to group the input mesh into patches and flatten them\n",
                         [&] { return dravel_mesh2cad_create_classes(context); }));
  VX_TRY(dravel_poll(session));
  VX_TRY(dravel_run_step(session, "Not enough memory to build the CAD of the input mesh\n",
                         [&] { return dravel_mesh2cad_build_cad(context, session.built_cad, session.built_dcad); }));
  VX_TRY(dravel_poll(session));
  // These plain pointers borrow from built_cad and built_dcad, which keep ownership. They are set
  // only once the build has succeeded, so an earlier failure leaves them null, while a failure in
  // the step below leaves them set.
  session.cad = session.built_cad.get();
  session.dcad = session.built_dcad.get();
  return dravel_run_step(session, "Not enough memory to carry the input mesh's lines, tags and periodicities\n", [&] {
    VX_TRY(dravel_mesh2cad_import_required_discretizations(context, session.cad, session.dcad));
    VX_TRY(dravel_poll(session));
    if (session.has(dravel_entity_option::ignore_tags)) {
      VX_TRY(dravel_mesh2cad_build_face_locators(context, session.cad));
    }
    VX_TRY(dravel_poll(session));
    return dravel_mesh2cad_import_face_periodicity(context, session.cad);
  });
}

}  // namespace

dravel_mesh2cad::~dravel_mesh2cad() {
  // The body runs before the members are destroyed, so the structure is still whole here; it is
  // empty if the run ended before one was made.
  if (structure) dravel_mesh2cad_release_classes(*structure);
}

dravel_mesh2cad_class::~dravel_mesh2cad_class() {
  // Setting tessellation_handed ends the class's ownership; without the flag the tessellation is
  // deleted with the class.
  if (!flags.any(dravel_mesh2cad_class_flag::tessellation_handed)) vx_delete(tessellation);
}

void dravel_mesh2cad_class_delete(dravel_mesh2cad_class* cls) { vx_delete(cls); }

// The session's address is stored, so it must outlive the context. Ridge angle and options are
// copied, and later changes to them in the session do not reach this context.
vx_unique<dravel_mesh2cad> dravel_mesh2cad_new(vornix_mesh* mesh, dravel_session& session) {
  auto context = vx_make<dravel_mesh2cad>();
  context->context = session.context;
  context->session = &session;
  context->mesh = mesh;
  context->ridge_angle = session.ridge_angle;
  context->compute_ridges = session.compute_ridges ? 1 : 0;
  context->deformation_level = static_cast<uint32_t>(session.deformation_control_level);
  context->legacy_curvature = session.has(dravel_process_option::use_legacy_curvature_approximation) ? 1 : 0;
  return context;
}

void dravel_mesh2cad_delete(dravel_mesh2cad* context) { vx_delete(context); }

bool dravel_mesh2cad_is_nested(const dravel_mesh2cad& context) {
  return context.session && context.session->parent_session != nullptr;
}

vx_status dravel_mesh2cad_create_cad(dravel_session& session) {
  session.cad = nullptr;
  session.dcad = nullptr;
  // The borrowed pointers above are cleared before their owners let go, so they never point at a
  // deleted CAD of an earlier run.
  session.built_cad.reset();
  session.built_dcad.reset();
  session.mesh2cad = dravel_mesh2cad_new(session.input_mesh, session);
  dravel_mesh2cad& context = *session.mesh2cad;
  // The status is kept rather than returned at once, so that quadratic_input reaches the session
  // even after a failed stage. A nested run leaves its session's value alone.
  const vx_status status = run_stages(context, session);
  if (!dravel_mesh2cad_is_nested(context)) session.quadratic_input = context.quadratic_input != 0;
  return status;
}
