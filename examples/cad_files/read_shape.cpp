/*
 * Reads a CAD file into a single kernel shape and, as a separate step, turns its faces to agree
 * with each other. The extension selects a reader from a table; a reader reports failure by a null
 * shape, which read_shape turns into an exception. Reading a STEP file also gathers the edges of
 * its sketches, which the other formats leave empty. To orient faces, the shape is sewn, the sewn
 * shells are oriented, and the turns found there are carried back to the original, unsewn faces.
 */
#include "cad_files/read_shape.h"

#include <BRepBndLib.hxx>
#include <BRepBuilderAPI_Sewing.hxx>
#include <BRepGProp.hxx>
#include <BRepTools.hxx>
#include <BRep_Builder.hxx>
#include <BRep_Tool.hxx>
#include <Bnd_Box.hxx>
#include <GProp_GProps.hxx>
#include <IGESControl_Reader.hxx>
#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <STEPControl_Reader.hxx>
#include <ShapeFix_Shell.hxx>
#include <StepShape_EdgeBasedWireframeShapeRepresentation.hxx>
#include <StepShape_GeometricSet.hxx>
#include <StepShape_GeometricallyBoundedWireframeShapeRepresentation.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_DataMapOfShapeInteger.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Compound.hxx>
#include <TransferBRep.hxx>
#include <Transfer_TransientProcess.hxx>
#include <XSControl_TransferReader.hxx>
#include <XSControl_WorkSession.hxx>
#include <algorithm>
#include <cerrno>
#include <cmath>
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
  // Lives until the function returns, so the leak checker ignores what the constructor allocates,
  // but not what is allocated while reading a file.
  const __lsan::ScopedDisabler not_our_leaks;
#endif
  return Reader();
}

// IsKind accepts derived types too, so a geometric curve set counts as a geometric set.
bool is_sketch(const Handle(Standard_Transient) & entity) {
  return entity->IsKind(STANDARD_TYPE(StepShape_GeometricSet)) ||
         entity->IsKind(STANDARD_TYPE(StepShape_GeometricallyBoundedWireframeShapeRepresentation)) ||
         entity->IsKind(STANDARD_TYPE(StepShape_EdgeBasedWireframeShapeRepresentation));
}

// Must run after the roots are transferred, while the reader still exists: it looks up the shape
// that the transfer made of each sketch entity.
void collect_sketch_edges(const STEPControl_Reader& reader, TopTools_MapOfShape& sketch_edges) {
  const Handle(Transfer_TransientProcess) process = reader.WS()->TransferReader()->TransientProcess();
  const Handle(Interface_InterfaceModel) model = reader.Model();
  for (int i = 1; i <= model->NbEntities(); ++i) {
    if (!is_sketch(model->Value(i))) continue;
    TopTools_IndexedMapOfShape edges;
    TopExp::MapShapes(TransferBRep::ShapeResult(process, model->Value(i)), TopAbs_EDGE, edges);
    // The map tells edges apart by geometry and location but not by orientation. Whoever looks up
    // an edge must therefore strip its location in the same way.
    for (int k = 1; k <= edges.Extent(); ++k) sketch_edges.Add(edges(k).Located(TopLoc_Location()));
  }
}

template <class Reader>
TopoDS_Shape read_exchange_file(const std::string& path, TopTools_MapOfShape& sketch_edges) {
  Reader reader = new_reader<Reader>();
  if (reader.ReadFile(path.c_str()) != IFSelect_RetDone) return {};
  reader.TransferRoots();
  // Decided at compile time, as the function takes a STEP reader and would not compile for the
  // IGES one.
  if constexpr (std::is_same_v<Reader, STEPControl_Reader>) collect_sketch_edges(reader, sketch_edges);
  // Several roots come back as one compound; without any result the shape is null, which
  // read_shape reports.
  return reader.OneShape();
}

// The mesher sews within this share of the diagonal, and so do the shells that orient the faces.
constexpr double kSewingTolerance = 0.0005;

double diagonal(const TopoDS_Shape& shape) {
  Bnd_Box box;
  BRepBndLib::Add(shape, box);
  // An empty shape has a void box without an extent, and counts as 0.
  return box.IsVoid() ? 0 : std::sqrt(box.SquareExtent());
}

// A closed shell whose faces agree encloses its volume, or the complement of it when they all face inwards.
bool faces_inwards(const TopoDS_Shape& shell) {
  // An open shell encloses nothing, so the sign of its volume would say nothing about its faces.
  if (!BRep_Tool::IsClosed(shell)) return false;
  GProp_GProps properties;
  BRepGProp::VolumeProperties(shell, properties);
  // The volume is signed: a unit cube whose faces all point inwards has a mass of -1.
  return properties.Mass() < 0;
}

// The orientation of each sewn face in the shells that the kernel oriented, closed ones outwards. The faces that it
// could not orient, as in a Moebius band, are counted.
void orient_shells(const TopoDS_Shape& sewn, TopTools_DataMapOfShapeInteger& orientations, int& faces_left) {
  for (TopExp_Explorer shell(sewn, TopAbs_SHELL); shell.More(); shell.Next()) {
    ShapeFix_Shell fix;
    // This can split a shell into several that are each consistent, hence the inner loop over the
    // shells of the result.
    fix.FixFaceOrientation(TopoDS::Shell(shell.Current()));
    for (TopExp_Explorer oriented(fix.Shape(), TopAbs_SHELL); oriented.More(); oriented.Next()) {
      const bool inwards = faces_inwards(oriented.Current());
      // The map finds a face whatever its orientation, so the wanted orientation is stored as the
      // value. In a shell that faces inwards, it is the opposite of the one found.
      for (TopExp_Explorer face(oriented.Current(), TopAbs_FACE); face.More(); face.Next())
        orientations.Bind(face.Current(),
                          inwards ? face.Current().Reversed().Orientation() : face.Current().Orientation());
    }
    for (TopExp_Explorer face(fix.ErrorFaces(), TopAbs_FACE); face.More(); face.Next()) ++faces_left;
  }
}

TopoDS_Shape read_native_file(const std::string& path, TopTools_MapOfShape&) {
  // On a truncated file the kernel would go on reading for ever: have the stream throw.
  std::ifstream file(path);
  // Throws at once if the file did not open, outside the try below; read_shape makes sure
  // beforehand that it can be opened. The end of the file alone does not throw, only a read that
  // fails there.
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

// The extensions must be in lower case and start with the dot, as format_of compares them.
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
  // The unsigned char matters: std::tolower is undefined for negative values, which a plain char
  // may hold.
  std::ranges::transform(extension, extension.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const file_format& format : kFormats) {
    if (extension == format.extension) return format;
  }
  throw std::runtime_error(path + " is neither a built-in model nor a STEP, IGES, BREP, .rle or .mesh file");
}

}  // namespace

TopoDS_Shape read_shape(const std::string& path) {
  TopTools_MapOfShape sketch_edges;
  return read_shape(path, sketch_edges);
}

// The format is checked first, so an unknown extension is reported even if the file does not
// exist. The kernel's default messenger is left without printers for the rest of the program.
TopoDS_Shape read_shape(const std::string& path, TopTools_MapOfShape& sketch_edges) {
  const file_format& format = format_of(path);
  // Opened only as a test, so that a missing or unreadable file is told from a damaged one.
  if (!std::ifstream(path)) throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));

  // The readers would otherwise chat on standard output.
  Message::DefaultMessenger()->ChangePrinters().Clear();
  const TopoDS_Shape shape = format.read(path, sketch_edges);
  if (shape.IsNull()) throw std::runtime_error(path + " is damaged or holds no shape");
  return shape;
}

// Goes by the extension alone, without opening the file; an unknown one gives false rather than an
// exception.
bool has_unsewn_faces(const std::string& path) {
  std::string extension = std::filesystem::path(path).extension().string();
  std::ranges::transform(extension, extension.begin(), [](unsigned char c) { return std::tolower(c); });
  return extension == ".iges" || extension == ".igs";
}

oriented_shape orient_faces_alike(const TopoDS_Shape& shape) {
  // The tolerance follows the size of the shape: a diagonal of 200 sews within 0.1.
  BRepBuilderAPI_Sewing sewing(kSewingTolerance * diagonal(shape));
  sewing.Add(shape);
  sewing.Perform();
  TopTools_DataMapOfShapeInteger orientations;
  oriented_shape result;
  orient_shells(sewing.SewedShape(), orientations, result.faces_left);

  TopoDS_Compound faces;
  BRep_Builder builder;
  builder.MakeCompound(faces);
  for (TopExp_Explorer face(shape, TopAbs_FACE); face.More(); face.Next()) {
    // The sewn face is turned as the face that it replaces.
    const TopoDS_Shape& sewn =
        sewing.IsModifiedSubShape(face.Current()) ? sewing.ModifiedSubShape(face.Current()) : face.Current();
    // Only the difference between the sewn face before and after orienting counts. If it went from
    // forward to reversed, the original face is reversed, whatever its own orientation was. A face
    // that is in no oriented shell stays as it is.
    const bool reversed = orientations.IsBound(sewn) && orientations(sewn) != sewn.Orientation();
    builder.Add(faces, reversed ? face.Current().Reversed() : face.Current());
  }
  // Visits only edges outside any face; the others come with their faces.
  for (TopExp_Explorer edge(shape, TopAbs_EDGE, TopAbs_FACE); edge.More(); edge.Next())
    builder.Add(faces, edge.Current());
  result.shape = faces;
  return result;
}

}  // namespace example
