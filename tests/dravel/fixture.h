// A preprocessing model for tests that call one repair at its entry point.
#pragma once

#include <gtest/gtest.h>

#include "dravel/domain/end_merges.h"
#include "dravel/import/model_build.h"
#include "dravel/preprocess.h"
#include "dravel/topology/input_topology.h"
#include "dravel/topology/uv_topology.h"
#include "models/cad_builder.h"

// Reads the CAD: every curve end is still a point of its own. The tolerances that are unset get their defaults.
inline dravel_model& load_model(dravel_session& session, vornix_context* context, vornix_cad* cad) {
  session.model = vx_make<dravel_model>();
  dravel_model& loaded = *session.model;
  loaded.session = &session;
  loaded.context = context;
  loaded.cad = cad;
  loaded.dcad = session.dcad;
  EXPECT_EQ(dravel_model_build(loaded), VX_OK);
  dravel_settle_tolerances(session, loaded.size);
  dravel_model_initialise(loaded);
  return loaded;
}

// Describe a CAD with `builder`, set options on `session`, then call one of the load functions.
class DravelTest : public testing::Test {
 protected:
  dravel_model& load() { return load_model(session, context.get(), builder.cad()); }

  // The same, with the coincident ends of each face joined and the host's topology imported.
  dravel_model& load_connected() {
    dravel_model& loaded = load();
    for (dravel_face& each : loaded.live_faces()) dravel_face_merge_close_points(each);
    dravel_report_uv_topology_to_xyz(loaded);
    EXPECT_EQ(dravel_import_input_topology(loaded), VX_OK);
    return loaded;
  }

  dravel_model& model() { return *session.model; }
  dravel_face& face(int number = 1) { return model().face(number); }
  dravel_curve& curve(int index, int face_number = 1) { return *face(face_number).curves[index]; }

  dravel_categories categories() {
    dravel_count_categories(model());
    return model().statistics.categories;
  }

  vx_owned<vornix_context> context{vornix_context_new()};
  example::cad_builder builder{context.get()};
  dravel_session session{context.get()};
};

// Expects the tables of the model to agree with its curves.
inline void expect_consistent(const dravel_model& model) {
  vx_int_map live_on_edge;
  for (const dravel_face& face : model.all_faces()) {
    SCOPED_TRACE(face.number);
    vx_int_map live_at_point;
    for (int index = 0; const dravel_curve& curve : face.all_curves()) {
      EXPECT_EQ(curve.index, index++);
      EXPECT_EQ(model.curve_of(curve.global_curve), &curve);
      if (!curve.is_live()) continue;
      EXPECT_TRUE(face.is_live());
      EXPECT_TRUE(0 <= curve.first && curve.first <= curve.last && curve.last < vx_count(curve.points));
      ++live_on_edge[dravel_global_curve_of(curve).id];
      for (const int end : dravel_ends) {
        ++live_at_point[dravel_face_point_at(curve, end).id];
        EXPECT_TRUE(vx_contains(dravel_face_point_at(curve, end).curves, curve.global_curve));
        EXPECT_TRUE(dravel_global_point_at(curve, end).curves.contains(curve.global_curve));
      }
    }
    for (const auto [point, count] : live_at_point) EXPECT_EQ(face.points[point].curve_count, count);
  }
  for (const auto [edge, count] : live_on_edge) EXPECT_EQ(model.global_curves[edge].live_count, count);
}
