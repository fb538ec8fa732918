// The recount of the repaired CAD's curve categories, and the test of micro curves, on freshly read models.
#include <algorithm>

#include "dravel/fixture.h"

namespace {

class Categories : public DravelTest {
 protected:
  // The curve of the first face that is shortest in space.
  dravel_curve& shortest_curve() {
    dravel_curve* shortest = nullptr;
    for (dravel_curve& c : face().all_curves()) {
      if (!shortest || c.xyz_length < shortest->xyz_length) shortest = &c;
    }
    return *shortest;
  }
};

// A cone's rim and its apex both start and end at one point; once the apex is known to be degenerated it counts as
// such and no longer as closed.
TEST_F(Categories, ADegeneratedCurveIsNotClosed) {
  builder.cone({}, 3, 0, 4);
  load_connected();
  EXPECT_EQ(categories().closed_curves, 2);
  EXPECT_EQ(categories().degenerated_curves, 0);
  shortest_curve().flags.set(dravel_curve_flag::degenerated);
  EXPECT_EQ(categories().closed_curves, 1);
  EXPECT_EQ(categories().degenerated_curves, 1);
}

TEST_F(Categories, ALineInsideAFaceIsAnInternalCurve) {
  vornix_cad_face* square = builder.polygon({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
  builder.internal_line(square, {0.2, 0.2}, {0.8, 0.8});
  load_connected();
  const dravel_categories n = categories();
  EXPECT_EQ(n.internal_curves, 1);
  EXPECT_EQ(n.free_curves, 4);
}

// The rim of a cone cut just below its apex, of 2 pi r in space over 2 pi in (u, v), is micro when it is shorter than
// the sewing tolerance and shorter in space, for its length in (u, v), than a thousandth of the face on average: the
// face's diagonals are 9.38 and 6.36, so the rims of radius below 0.00147 are.
TEST(MicroCurves, AreShortAndShrunkInSpace) {
  const struct {
    double top_radius, tolerance;
    bool micro;
  } cases[] = {
      {0.001, 0.0065, true},   // a rim of 0.00628
      {0.001, 0.006, false},   // longer than the tolerance
      {0.0014, 0.02, true},    // just within the stretch
      {0.0016, 0.02, false},   // just beyond it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.top_radius << " " << c.tolerance);
    vx_owned<vornix_context> context{vornix_context_new()};
    example::cad_builder cone_builder{context.get()};
    dravel_session cone_session{context.get()};
    cone_session.sewing_tolerance = c.tolerance;
    cone_builder.cone({}, 3, c.top_radius, 4);
    dravel_model& model = load_model(cone_session, context.get(), cone_builder.cad());
    const dravel_curve* rim = nullptr;
    for (const dravel_curve& curve : model.face(1).all_curves()) {
      if (!rim || curve.xyz_length < rim->xyz_length) rim = &curve;
    }
    EXPECT_EQ(dravel_curve_is_micro(*rim), c.micro);
  }
}

}  // namespace
