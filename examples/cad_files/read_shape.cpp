#include "cad_files/read_shape.h"

#include <BRepTools.hxx>
#include <BRep_Builder.hxx>
#include <IGESControl_Reader.hxx>
#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <STEPControl_Reader.hxx>
#include <StepShape_EdgeBasedWireframeShapeRepresentation.hxx>
#include <StepShape_GeometricSet.hxx>
#include <StepShape_GeometricallyBoundedWireframeShapeRepresentation.hxx>
#include <TopExp.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TransferBRep.hxx>
#include <Transfer_TransientProcess.hxx>
#include <XSControl_TransferReader.hxx>
#include <XSControl_WorkSession.hxx>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <type_traits>

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

namespace example {
namespace {

// The first reader of a kind sets up tables of the kernel that are never freed.
template <class Reader>
Reader new_reader() {
#ifdef __SANITIZE_ADDRESS__
  const __lsan::ScopedDisabler not_our_leaks;
#endif
  return Reader();
}

bool is_sketch(const Handle(Standard_Transient) & entity) {
  return entity->IsKind(STANDARD_TYPE(StepShape_GeometricSet)) ||
         entity->IsKind(STANDARD_TYPE(StepShape_GeometricallyBoundedWireframeShapeRepresentation)) ||
         entity->IsKind(STANDARD_TYPE(StepShape_EdgeBasedWireframeShapeRepresentation));
}

void collect_sketch_edges(const STEPControl_Reader& reader, TopTools_MapOfShape& sketch_edges) {
  const Handle(Transfer_TransientProcess) process = reader.WS()->TransferReader()->TransientProcess();
  const Handle(Interface_InterfaceModel) model = reader.Model();
  for (int i = 1; i <= model->NbEntities(); ++i) {
    if (!is_sketch(model->Value(i))) continue;
    TopTools_IndexedMapOfShape edges;
    TopExp::MapShapes(TransferBRep::ShapeResult(process, model->Value(i)), TopAbs_EDGE, edges);
    for (int k = 1; k <= edges.Extent(); ++k) sketch_edges.Add(edges(k).Located(TopLoc_Location()));
  }
}

template <class Reader>
TopoDS_Shape read_exchange_file(const std::string& path, TopTools_MapOfShape& sketch_edges) {
  Reader reader = new_reader<Reader>();
  if (reader.ReadFile(path.c_str()) != IFSelect_RetDone) return {};
  reader.TransferRoots();
  if constexpr (std::is_same_v<Reader, STEPControl_Reader>) collect_sketch_edges(reader, sketch_edges);
  return reader.OneShape();
}

TopoDS_Shape read_native_file(const std::string& path, TopTools_MapOfShape&) {
  // On a truncated file the kernel would go on reading for ever: have the stream throw.
  std::ifstream file(path);
  file.exceptions(std::ios::failbit | std::ios::badbit);
  TopoDS_Shape shape;
  try {
    BRepTools::Read(shape, file, BRep_Builder());
  } catch (const std::ios::failure&) {
    return {};
  }
  return shape;
}

struct file_format {
  const char* extension;
  TopoDS_Shape (*read)(const std::string& path, TopTools_MapOfShape& sketch_edges);
};

constexpr file_format kFormats[] = {
    {".step", read_exchange_file<STEPControl_Reader>},
    {".stp", read_exchange_file<STEPControl_Reader>},
    {".iges", read_exchange_file<IGESControl_Reader>},
    {".igs", read_exchange_file<IGESControl_Reader>},
    {".brep", read_native_file},
    {".rle", read_native_file},
};

const file_format& format_of(const std::string& path) {
  std::string extension = std::filesystem::path(path).extension().string();
  std::ranges::transform(extension, extension.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const file_format& format : kFormats) {
    if (extension == format.extension) return format;
  }
  throw std::runtime_error(path + " is neither a built-in model nor a STEP, IGES, BREP or .mesh file");
}

}  // namespace

TopoDS_Shape read_shape(const std::string& path) {
  TopTools_MapOfShape sketch_edges;
  return read_shape(path, sketch_edges);
}

TopoDS_Shape read_shape(const std::string& path, TopTools_MapOfShape& sketch_edges) {
  const file_format& format = format_of(path);
  if (!std::ifstream(path)) throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));

  // The readers would otherwise chat on standard output.
  Message::DefaultMessenger()->ChangePrinters().Clear();
  const TopoDS_Shape shape = format.read(path, sketch_edges);
  if (shape.IsNull()) throw std::runtime_error(path + " is damaged or holds no shape");
  return shape;
}

}  // namespace example
