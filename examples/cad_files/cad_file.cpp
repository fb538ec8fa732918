#include "cad_files/cad_file.h"

#include <BRepLib_MakeFace.hxx>
#include <BRep_Tool.hxx>
#include <Precision.hxx>
#include <Standard_Failure.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopTools_MapOfShape.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Edge.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_Iterator.hxx>
#include <TopoDS_Vertex.hxx>
#include <cmath>
#include <deque>
#include <stdexcept>

#include "cad_files/evaluators.h"
#include "cad_files/face_domain.h"
#include "cad_files/read_shape.h"

namespace example {
namespace {

template <class T>
T* made(T* handle) {
  if (!handle) throw std::runtime_error("the core library refused an entity of the model");
  return handle;
}

bool is_finite_range(double first, double last) {
  return first <= last && !Precision::IsInfinite(first) && !Precision::IsInfinite(last);
}

void find_space_curve(const TopoDS_Edge& edge, curve_evaluator& curves, double& first, double& last) {
  TopLoc_Location location;
  curves.space_curve = BRep_Tool::Curve(edge, location, first, last);
  curves.placement = location.Transformation();
}

// The mesher evaluates both curves of an edge at one parameter. Files claim that they agree more often than they do.
bool curves_agree(const curve_evaluator& curves, const surface_evaluator& surface, double first, double last,
                  double tolerance) {
  constexpr int kSamples = 7;
  constexpr double kSlack = 2;
  for (int i = 0; i <= kSamples; ++i) {
    const double t = std::lerp(first, last, double(i) / kSamples);
    if (curves.value(t).Distance(surface.value(curves.uv_curve->Value(t))) > kSlack * tolerance) return false;
  }
  return true;
}

// A face without wires is the whole of its surface.
TopoDS_Face with_boundary(const TopoDS_Face& face) {
  if (TopExp_Explorer(face, TopAbs_EDGE).More()) return face;
  TopLoc_Location location;
  const TopoDS_Face whole = BRepLib_MakeFace(BRep_Tool::Surface(face, location), Precision::Confusion());
  return TopoDS::Face(whole.Located(location));
}

// A CAD with the user data of its callbacks.
class imported_model {
 public:
  explicit imported_model(vornix_context* context) : cad_(made(vornix_cad_new(context))) {
    // Detached, the CAD may be deleted before or after its context.
    vornix_context_detach_object(context, cad_);
    vornix_cad_set_thread_safety(cad_, 1);
  }
  imported_model(const imported_model&) = delete;
  ~imported_model() { vornix_cad_delete(cad_); }

  vornix_cad* cad() const { return cad_; }
  bool empty() const { return surfaces_.empty() && curves_.empty(); }

  // Answers the number of sketch curves left out.
  int add(const TopoDS_Shape& shape, const TopTools_MapOfShape& sketch_edges) {
    TopTools_IndexedMapOfShape faces;
    TopExp::MapShapes(shape, TopAbs_FACE, faces);
    for (int id = 1; id <= faces.Extent(); ++id) add_face(TopoDS::Face(faces(id)), id);
    TopTools_MapOfShape left_out;
    for (TopExp_Explorer edge(shape, TopAbs_EDGE, TopAbs_FACE); edge.More(); edge.Next()) {
      if (edge_ids_.Contains(edge.Current())) continue;
      if (sketch_edges.Contains(edge.Current().Located(TopLoc_Location()))) {
        left_out.Add(edge.Current());
      } else {
        add_wire(TopoDS::Edge(edge.Current()));
      }
    }
    return left_out.Extent();
  }

 private:
  int point_id(const TopoDS_Vertex& vertex) {
    if (vertex.IsNull()) throw std::runtime_error("an edge lacks an end vertex");
    const int id = point_ids_.Add(vertex);
    made(vornix_cad_vertex_new(cad_, id, BRep_Tool::Pnt(vertex).XYZ().GetData()));
    return id;
  }

  void add_face(const TopoDS_Face& shape, int id) {
    TopLoc_Location location;
    const Handle(Geom_Surface)& geometry = BRep_Tool::Surface(shape, location);
    if (geometry.IsNull()) throw std::runtime_error("face " + std::to_string(id) + " has no surface");
    surface_evaluator& surface = surfaces_.emplace_back(geometry, location.Transformation());
    vornix_cad_face* face = made(vornix_cad_face_new(cad_, id, surface_evaluator::evaluate, &surface));
    vornix_cad_face_set_tag(face, id);
    // A mirror image turns Su x Sv towards the material.
    const bool reversed = (shape.Orientation() == TopAbs_REVERSED) != location.Transformation().IsNegative();
    vornix_cad_face_set_orientation(face, reversed ? VORNIX_ORIENTATION_REVERSED : VORNIX_ORIENTATION_FORWARD);

    // Seen from the forward face, a forward edge has the material on its left. A seam comes once in each direction.
    const TopoDS_Face forward = with_boundary(TopoDS::Face(shape.Oriented(TopAbs_FORWARD)));
    for (TopExp_Explorer edge(forward, TopAbs_EDGE); edge.More(); edge.Next()) {
      if (edge.Current().Orientation() != TopAbs_EXTERNAL)
        add_edge(TopoDS::Edge(edge.Current()), forward, surface, face);
    }
    for (TopoDS_Iterator child(forward); child.More(); child.Next()) {
      if (child.Value().ShapeType() != TopAbs_VERTEX) continue;
      const TopoDS_Vertex& vertex = TopoDS::Vertex(child.Value());
      const gp_Pnt2d position = BRep_Tool::Parameters(vertex, forward);
      const double uv[] = {position.X(), position.Y()};
      made(vornix_cad_point_new(face, point_id(vertex), uv));
    }
    declare_range_and_periods(face, surface.surface());
    number_corners(face);
  }

  void add_edge(const TopoDS_Edge& shape, const TopoDS_Face& face_shape, const surface_evaluator& surface,
                vornix_cad_face* face) {
    const int id = edge_ids_.Add(shape);
    double first = 0, last = 0;
    curve_evaluator& curves = curves_.emplace_back();
    curves.uv_curve = BRep_Tool::CurveOnSurface(shape, face_shape, first, last);
    if (curves.uv_curve.IsNull() || !is_finite_range(first, last)) {
      throw std::runtime_error("edge " + std::to_string(id) + " has no bounded curve on one of its faces");
    }
    vornix_cad_edge* edge = made(vornix_cad_edge_new(face, id, first, last, curve_evaluator::evaluate_uv, &curves));
    vornix_cad_edge_set_tag(edge, id);
    const int first_point = point_id(TopExp::FirstVertex(shape));
    vornix_cad_edge_set_extremities(edge, first_point, point_id(TopExp::LastVertex(shape)));
    vornix_cad_edge_set_degenerated(edge, BRep_Tool::Degenerated(shape));
    // All the uses of an edge run from its first vertex to its last.
    vornix_cad_edge_set_coorientation(edge, VORNIX_ORIENTATION_FORWARD);
    vornix_cad_edge_set_orientation(
        edge, shape.Orientation() == TopAbs_REVERSED ? VORNIX_ORIENTATION_REVERSED : VORNIX_ORIENTATION_FORWARD);
    if (shape.Orientation() == TopAbs_INTERNAL) vornix_cad_edge_set_property(edge, VORNIX_EDGE_INTERNAL);

    double space_first = 0, space_last = 0;
    if (!BRep_Tool::Degenerated(shape)) find_space_curve(shape, curves, space_first, space_last);
    if (!curves.space_curve.IsNull() && curves_agree(curves, surface, first, last, BRep_Tool::Tolerance(shape))) {
      vornix_cad_edge_set_curve3d(edge, curve_evaluator::evaluate_point, &curves);
    }
  }

  void add_wire(const TopoDS_Edge& shape) {
    curve_evaluator curve;
    double first = 0, last = 0;
    find_space_curve(shape, curve, first, last);
    // Poles and the infinite lines of a construction have nothing to mesh.
    if (curve.space_curve.IsNull() || !is_finite_range(first, last)) return;
    const int id = edge_ids_.Add(shape);
    vornix_cad_wire* wire =
        made(vornix_cad_wire_new(cad_, id, first, last, curve_evaluator::evaluate_space, &curves_.emplace_back(curve)));
    vornix_cad_wire_set_tag(wire, id);
    const int first_point = point_id(TopExp::FirstVertex(shape));
    vornix_cad_wire_set_extremities(wire, first_point, point_id(TopExp::LastVertex(shape)));
  }

  vornix_cad* cad_;
  // A shape has one index whatever its orientation, and another for each of its locations.
  TopTools_IndexedMapOfShape edge_ids_;
  TopTools_IndexedMapOfShape point_ids_;
  // A deque never moves its items.
  std::deque<surface_evaluator> surfaces_;
  std::deque<curve_evaluator> curves_;
};

}  // namespace

shared_cad read_cad_file(vornix_context* context, const std::string& path, const cad_file_options& options,
                         cad_file_summary* summary) try {
  const auto model = std::make_shared<imported_model>(context);
  TopTools_MapOfShape sketch_edges;
  TopoDS_Shape shape = read_shape(path, sketch_edges);
  if (has_unsewn_faces(path)) {
    const oriented_shape oriented = orient_faces_alike(shape);
    shape = oriented.shape;
    if (summary) summary->faces_not_oriented = oriented.faces_left;
  }
  if (options.with_sketches) sketch_edges.Clear();
  const int left_out = model->add(shape, sketch_edges);
  if (summary) summary->sketch_curves_left_out = left_out;
  if (model->empty() && left_out > 0) throw std::runtime_error(path + " holds nothing but sketch curves");
  if (model->empty()) throw std::runtime_error(path + " holds no face and no curve");
  return shared_cad(model, model->cad());
} catch (const Standard_Failure& failure) {
  throw std::runtime_error(path + " is damaged: " + failure.GetMessageString());
}

}  // namespace example
