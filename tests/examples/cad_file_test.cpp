// The reader of CAD files, held against the kernel's own measures on the sample models that come with it.
#include "cad_files/cad_file.h"

#include <gtest/gtest.h>

#include <BRepAdaptor_Surface.hxx>
#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepTools.hxx>
#include <BRep_Builder.hxx>
#include <IGESControl_Writer.hxx>
#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <STEPControl_Writer.hxx>
#include <TopExp.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Compound.hxx>
#include <filesystem>
#include <fstream>
#include <map>

#include "api/host.h"
#include "cad_files/read_shape.h"
#include "examples/host_run.h"
#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif
#include "util/handles.h"
#include "util/vec.h"

namespace {

// Reads CAD models twice, once through the reader under test and once as the kernel's own shape,
// and compares the two face by face: surface points and derivatives first, then the loops of edges
// in parameter space. The sample models go through this whole check, as does an assembly built on
// the spot. Further tests write small boxes to scratch files to check sketch curves, free edges
// and the host's sewing, and cut samples short to check that reading them throws.
const std::string kSamples = "/usr/share/opencascade/data/";

// A skip in SetUp keeps the test body from running, so each test on this fixture needs the samples
// installed, even one that writes its own model. GoogleTest builds a new fixture for each test, so
// no context is shared between them.
class CadFile : public testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(kSamples)) GTEST_SKIP() << "the sample models are not installed";
  }

  vx_owned<vornix_context> context{vornix_context_new()};
};

void expect_same_surface(const vornix_cad_face* face, const BRepAdaptor_Surface& reference) {
  // Two unequal shares per direction keep the samples off the borders and the middle of the range,
  // where symmetry could hide swapped parameters or a wrong sign.
  for (const vec2 share : {vec2{0.137, 0.713}, vec2{0.871, 0.293}}) {
    const vec2 uv{std::lerp(reference.FirstUParameter(), reference.LastUParameter(), share.x),
                  std::lerp(reference.FirstVParameter(), reference.LastVParameter(), share.y)};
    vec3 s[6];
    ASSERT_EQ(vornix_cad_face_surface(face, uv.data(), s[0].data(), s[1].data(), s[2].data(), s[3].data(), s[4].data(),
                                      s[5].data()),
              VORNIX_OK);
    gp_Pnt p;
    gp_Vec r[6];
    // D2 hands back the second derivatives as uu, vv, uv, while the reader gives uu, uv, vv; hence
    // r[5] comes before r[4].
    reference.D2(uv.x, uv.y, p, r[1], r[2], r[3], r[5], r[4]);
    r[0] = p.XYZ();
    // The bound is absolute for short vectors and relative for long ones: 1e-7 for a zero
    // derivative, 1e-5 for one of length 99.
    for (int k = 0; k < 6; ++k)
      EXPECT_LE(distance(s[k], vec3::load(r[k].XYZ().GetData())), 1e-7 * (1 + r[k].Magnitude())) << k;
  }
}

// Every corner is left as often as it is reached, the face lies on the left of its edges, and the range holds them.
void expect_closed_loops(const vornix_cad_face* face) {
  // Keyed by the corner's number in parameter space. With edges 1→2, 3→2 reversed and 3→1, corner
  // 2 gets -1 and then +1, and the others cancel likewise.
  std::map<int, int> balance;
  box2 extent;
  double area = 0;
  vornix_cad_edge* edge = nullptr;
  // Edges are numbered from 1, and the first number that is refused ends the loop. A face without
  // edges then fails on its zero area.
  for (int e = 1; vornix_cad_face_get_edge(face, e, &edge) == VORNIX_OK; ++e) {
    int first = 0, last = 0, orientation = 0, pole = 0, count = 0;
    const double* uv = nullptr;
    vornix_cad_edge_get_uv_extremities(edge, &first, &last);
    vornix_cad_edge_get_orientation(edge, &orientation);
    vornix_cad_edge_get_degenerated(edge, &pole);
    vornix_cad_edge_get_support_vertices(edge, &count, nullptr, &uv, nullptr);
    // A degenerated edge is a single point in space but still spans a stretch of the parameter
    // plane, so its two ends must be different corners there.
    EXPECT_FALSE(pole && first == last);
    balance[first] += orientation;
    balance[last] -= orientation;
    for (int i = 0; i < count; ++i) extent.add(vec2::load(uv + 2 * i));
    // Sums twice the signed area by the trapezium rule. A unit square run counterclockwise gets 2
    // from its side at u=1 and 0 from the other three; holes run clockwise and subtract.
    for (int i = 1; i < count; ++i) area += orientation * (uv[2 * i] + uv[2 * i - 2]) * (uv[2 * i + 1] - uv[2 * i - 1]);
  }
  for (const auto& [corner, excess] : balance) EXPECT_EQ(excess, 0) << "corner " << corner;
  EXPECT_GT(area, 0);
  for (const vec2 corner : {extent.min, extent.max}) {
    vec2 clamped = corner;
    // The point is clamped in place, so the distance below tells how far the box of the edges
    // sticks out of the face's range; up to 1% of its diagonal is let through.
    vornix_cad_face_check_point_parametric_range(face, clamped.data(), nullptr);
    EXPECT_LT(distance(clamped, corner), 0.01 * extent.diagonal());
  }
}

void expect_faithful(vornix_context* context, const std::string& path) {
  const example::shared_cad cad = example::read_cad_file(context, path);
  ASSERT_EQ(vornix_cad_prepare_for_meshing(cad.get()), VORNIX_OK) << path;
  TopTools_IndexedMapOfShape faces;
  // The map numbers distinct faces from 1 in the order of exploration, and the reader's ids must
  // follow the same order, since faces are paired by number alone.
  TopExp::MapShapes(example::read_shape(path), TopAbs_FACE, faces);
  for (int id = 1; id <= faces.Extent(); ++id) {
    SCOPED_TRACE(path + ", face " + std::to_string(id));
    vornix_cad_face* face = nullptr;
    ASSERT_EQ(vornix_cad_get_face(cad.get(), id, &face), VORNIX_OK);
    expect_same_surface(face, BRepAdaptor_Surface(TopoDS::Face(faces(id))));
    expect_closed_loops(face);
  }
}

TEST_F(CadFile, SurfacesMatchTheKernelAndLoopsClose) {
  for (const char* name :
       {"step/screw.step", "iges/hammer.iges", "occ/bottle.brep", "occ/Propeller.rle", "occ/Bottom.brep"}) {
    expect_faithful(context.get(), kSamples + name);
  }
}

TEST_F(CadFile, EachPlacementOfAPartHasItsOwnFaces) {
  const TopoDS_Shape part = example::read_shape(kSamples + "occ/Pump_Nut.brep");
  gp_Trsf turn;
  // One radian about an axis that misses the origin, so that the second placement is both turned
  // and shifted. The map tells faces apart by location too, so the copy's faces are counted
  // separately.
  turn.SetRotation(gp_Ax1({100, 0, 0}, {1, 2, 3}), 1);
  TopoDS_Compound assembly;
  BRep_Builder().MakeCompound(assembly);
  BRep_Builder().Add(assembly, part);
  BRep_Builder().Add(assembly, part.Moved(turn));
  const scratch_directory directory;
  const std::string path = directory.path + "/assembly.brep";
  ASSERT_TRUE(BRepTools::Write(assembly, path.c_str()));
  expect_faithful(context.get(), path);
}

int wire_count(const vornix_cad* cad) {
  // Starts at a count that no case expects, so a call that fails without setting it cannot pass
  // for zero wires.
  int32_t count = -1;
  vornix_cad_get_wire_count(cad, &count);
  return count;
}

// A box with a sketch line drawn across its top. Written as STEP, the line becomes a curve set beside the solid; a BREP
// file keeps it as a free edge of the shape.
TEST(CadFileSketches, AreLeftOutOfStepFilesUnlessAskedForAndFreeEdgesStayWires) {
  TopoDS_Compound model;
  BRep_Builder().MakeCompound(model);
  BRep_Builder().Add(model, BRepPrimAPI_MakeBox(2, 2, 1).Shape());
  BRep_Builder().Add(model, BRepBuilderAPI_MakeEdge(gp_Pnt(0.5, 0.5, 1), gp_Pnt(1.5, 1, 1)).Edge());
  const scratch_directory directory;
  const std::string step = directory.path + "/sketch.step", brep = directory.path + "/sketch.brep";
  // The default messenger is shared by the whole process, so its printers stay removed for the
  // tests that run later.
  Message::DefaultMessenger()->ChangePrinters().Clear();
  {
#ifdef __SANITIZE_ADDRESS__
    // The kernel's writer does not free all it makes.
    const __lsan::ScopedDisabler not_our_leaks;
#endif
    STEPControl_Writer writer;
    ASSERT_EQ(writer.Transfer(model, STEPControl_AsIs), IFSelect_RetDone);
    ASSERT_EQ(writer.Write(step.c_str()), IFSelect_RetDone);
  }
  ASSERT_TRUE(BRepTools::Write(model, brep.c_str()));

  const vx_owned<vornix_context> context{vornix_context_new()};
  const struct {
    const std::string& path;
    bool with_sketches;
    int wires, left_out;
  } cases[] = {{step, false, 0, 1}, {step, true, 1, 0}, {brep, false, 1, 0}};
  for (const auto& [path, with_sketches, wires, left_out] : cases) {
    SCOPED_TRACE(path + (with_sketches ? " with sketches" : ""));
    example::cad_file_summary summary;
    const example::shared_cad cad = example::read_cad_file(context.get(), path, {with_sketches}, &summary);
    EXPECT_EQ(wire_count(cad.get()), wires);
    EXPECT_EQ(summary.sketch_curves_left_out, left_out);
  }
}

// The host sews the faces of an IGES file, which share no edges, only where the CAD repair runs; without it, it says
// that nothing sews them, and then that the mesh is open, with no word of a sewing that never ran. Of
// process_topology only the lowest bit counts, so that 2 leaves the repair out as 0 does.
TEST_F(CadFile, TheHostSewsAnIgesFileOnlyThroughTheRepair) {
  const scratch_directory directory;
  const std::string path = directory.path + "/box.iges";
  {
#ifdef __SANITIZE_ADDRESS__
    // The kernel's writer does not free all it makes.
    const __lsan::ScopedDisabler not_our_leaks;
#endif
    IGESControl_Writer writer;
    writer.AddShape(BRepPrimAPI_MakeBox(2, 2, 1).Shape());
    writer.ComputeModel();
    ASSERT_TRUE(writer.Write(path.c_str()));
  }

  const outcome sewn = run_host(path + " global_physical_size=0.2r");
  EXPECT_EQ(sewn.exit_code, 0) << sewn.output;
  EXPECT_EQ(sewn.count("sewing them (process_3d_topology=yes)"), 1) << sewn.output;
  // Searches standard output and standard error together for the bare word, so any mention of it
  // fails the test.
  EXPECT_EQ(sewn.count("open"), 0) << sewn.output;

  for (const char* off : {"use_dravel=no", "process_topology=0", "process_topology=2"}) {
    const outcome unsewn = run_host(path + " global_physical_size=0.2r " + off);
    EXPECT_EQ(unsewn.exit_code, 0) << unsewn.output;
    EXPECT_EQ(unsewn.count("sewing them"), 0) << unsewn.output;
    EXPECT_EQ(unsewn.count("without the CAD repair nothing sews them"), 1) << unsewn.output;
    EXPECT_EQ(unsewn.count("Warning: the mesh is open: "), 1) << unsewn.output;
    EXPECT_EQ(unsewn.count("sewing_tolerance"), 0) << unsewn.output;
  }
}

TEST_F(CadFile, MissingAndTruncatedFilesAreRefused) {
  EXPECT_THROW(example::read_cad_file(context.get(), "no_such_file.step"), std::runtime_error);
  const scratch_directory directory;
  for (const std::filesystem::path name : {"step/screw.step", "iges/hammer.iges", "occ/bottle.brep"}) {
    for (const size_t size : {0, 300, 20000}) {
      const std::string path = directory.path + "/truncated" + name.extension().string();
      // Each size starts from a fresh copy under the same name, hence the overwriting. Resizing
      // the previous 300 bytes to 20000 would pad them with zeros instead of keeping more of the
      // model.
      std::filesystem::copy_file(kSamples / name, path, std::filesystem::copy_options::overwrite_existing);
      std::filesystem::resize_file(path, size);
      EXPECT_THROW(example::read_cad_file(context.get(), path), std::runtime_error) << name << size;
    }
  }
}

}  // namespace
