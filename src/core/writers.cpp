// The ASCII .mesh and .sol formats.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "core/maps.h"
#include "core/mesh.h"

namespace {

// A text file written by rows of numbers, independently of the locale.
class text_file {
 public:
  // A null path opens nothing, which is_open() then tells like a failed opening.
  explicit text_file(const char* path) : file_(path ? std::fopen(path, "w") : nullptr) {}
  text_file(const text_file&) = delete;
  // Covers the early returns of write_file; after an explicit close it finds no file and does
  // nothing.
  ~text_file() { close(); }

  bool is_open() const { return file_ != nullptr; }

  void text(std::string_view text) {
    make_room(text.size());
    // Such a text exceeds even an empty buffer, so make_room has just flushed, and writing it
    // directly keeps the order.
    if (text.size() > sizeof(buffer_)) {
      std::fwrite(text.data(), 1, text.size(), file_);
      return;
    }
    end_ = std::copy(text.begin(), text.end(), end_);
  }
  void number(int value) {
    make_room();
    end_ = std::to_chars(end_, std::end(buffer_), value).ptr;
    *end_++ = ' ';
  }
  // A reader would take "nan" or "inf" for a keyword, or stop at it: the file is refused instead.
  void number(double value) {
    // Only noted here: writing goes on, and close() turns it into a failure.
    if (!std::isfinite(value)) refused_ = true;
    make_room();
    end_ = std::to_chars(end_, std::end(buffer_), value, std::chars_format::general, kDigits).ptr;
    *end_++ = ' ';
  }
  // Replaces the space that follows the last number.
  void end_row() { end_[-1] = '\n'; }

  // The count stands alone on its row. The leading line break leaves a blank line after the
  // previous row.
  void section(std::string_view keyword, int count) {
    text("\n");
    text(keyword);
    text("\n");
    number(count);
    end_row();
  }

  // Fails when anything was lost, as on a full disk, or when a number could not be written.
  vx_status close() {
    if (!file_) return VX_ERROR;
    flush();
    // Must be read before fclose, after which the stream is gone.
    const bool failed = std::ferror(file_) || refused_;
    // fclose stands first in the condition, so the file is closed even when a failure is already
    // known. The exchange keeps the destructor from closing it twice.
    return std::fclose(std::exchange(file_, nullptr)) != 0 || failed ? VX_ERROR : VX_OK;
  }

 private:
  static constexpr int kDigits = 17;  // enough to read every double back exactly
  // A double with 17 digits takes at most 24 characters, as in -1.2345678901234567e-300, so the
  // conversion and the space after it fit.
  static constexpr size_t kLongestNumber = 64;

  // Flushes before something is written, not after, so the space behind the last number is still
  // in the buffer when end_row() replaces it.
  void make_room(size_t size = kLongestNumber) {
    if (size_t(std::end(buffer_) - end_) < size) flush();
  }
  void flush() {
    std::fwrite(buffer_, 1, end_ - buffer_, file_);
    end_ = buffer_;
  }

  std::FILE* file_;
  char buffer_[1 << 14];
  // One past the last pending character; it points into this object's own buffer.
  char* end_ = buffer_;
  bool refused_ = false;
};

// When a section fails, this returns before the End keyword and the partial file stays at the
// path.
template <class Body>
vx_status write_file(const char* path, Body&& write_sections) {
  text_file file(path);
  if (!file.is_open()) return VX_ERROR;
  // Version 2 of the format announces reals in double precision.
  file.text("MeshVersionFormatted 2\nDimension 3\n");
  VX_TRY(vx_guard([&] { return write_sections(file); }));
  file.text("\nEnd\n");
  return file.close();
}

template <class T>
void write_values(text_file& file, const core_column<T>& column, int index) {
  for (int k = 0; k < column.width(); ++k) file.number(column.at(index, k));
}

// A vertex is known to the later sections by its place in this list, counted from 1.
void write_vertices(text_file& file, const core_entities& vertices) {
  file.section("Vertices", vertices.count);
  for (int i = 1; i <= vertices.count; ++i) {
    write_values(file, vertices.coordinates, i);
    file.number(vertices.tags.at(i));
    file.end_row();
  }
}

// True for an empty list, which write_elements has already turned away.
bool is_second_order(const core_entities& elements) {
  for (int i = 1; i <= elements.count; ++i) {
    if (!elements.has_extra_vertices(i)) return false;
  }
  return true;
}

// A section has a single order: the second when every element has its extra vertices and the kind has a keyword.
void write_elements(text_file& file, const core_entities& elements, const char* keyword,
                    const char* second_order_keyword = nullptr) {
  // A kind without elements gets no section at all.
  if (elements.count == 0) return;
  // One element without extra vertices is enough to write the whole section in first order,
  // leaving out the extra vertices of the others.
  const bool second_order = second_order_keyword && is_second_order(elements);
  file.section(second_order ? second_order_keyword : keyword, elements.count);
  for (int i = 1; i <= elements.count; ++i) {
    write_values(file, elements.corners, i);
    if (second_order) write_values(file, elements.extra_vertices, i);
    file.number(elements.tags.at(i));
    file.end_row();
  }
}

void write_flagged(text_file& file, const core_entities& entities, core_column<uint8_t> core_entities::*flags,
                   const char* keyword) {
  int count = 0;
  // The count precedes the rows, hence two passes. Flags are summed as numbers, so they must be 0
  // or 1 for the count to match the rows.
  for (int i = 1; i <= entities.count; ++i) count += (entities.*flags).at(i);
  if (count == 0) return;
  file.section(keyword, count);
  for (int i = 1; i <= entities.count; ++i) {
    if (!(entities.*flags).at(i)) continue;
    file.number(i);
    file.end_row();
  }
}

vx_status write_size(text_file& file, const vornix_sizemap& map, int vertex) {
  double size = 0;
  VX_TRY(vornix_sizemap_iso_mesh_vertex_get_size(&map, vertex, &size));
  file.number(size);
  return VX_OK;
}

vx_status write_metric(text_file& file, const vornix_sizemap& map, int vertex) {
  // Maps list the upper triangle of a tensor by rows, the file by columns.
  constexpr int kFileOrder[] = {0, 1, 3, 2, 4, 5};
  // The map holds xx, xy, xz, yy, yz, zz; picking 0, 1, 3, 2, 4, 5 writes xx, xy, yy, xz, yz, zz.
  double metric[core_metric_width];
  VX_TRY(vornix_sizemap_aniso_mesh_vertex_get_metric(&map, vertex, metric));
  for (const int k : kFileOrder) file.number(metric[k]);
  return VX_OK;
}

}  // namespace

vornix_status vornix_mesh_write_mesh(const vornix_mesh* mesh, const char* path) {
  if (!mesh) return VX_ERROR;
  return write_file(path, [&](text_file& file) {
    write_vertices(file, mesh->vertices);
    write_elements(file, mesh->edges, "Edges", "EdgesP2");
    write_elements(file, mesh->triangles, "Triangles", "TrianglesP2");
    write_elements(file, mesh->quadrangles, "Quadrilaterals", "QuadrilateralsQ2");
    // From here on no second-order keyword is passed, so the volume elements are written with
    // their corners only.
    write_elements(file, mesh->tetrahedra, "Tetrahedra");
    write_elements(file, mesh->pyramids, "Pyramids");
    write_elements(file, mesh->prisms, "Prisms");
    write_elements(file, mesh->hexahedra, "Hexahedra");
    // These sections hold indices into the sections above, so the entities must have been written
    // in the same order, with none left out.
    write_flagged(file, mesh->vertices, &core_entities::sharp, "Corners");
    write_flagged(file, mesh->edges, &core_entities::sharp, "Ridges");
    write_flagged(file, mesh->vertices, &core_entities::required, "RequiredVertices");
    write_flagged(file, mesh->edges, &core_entities::required, "RequiredEdges");
    write_flagged(file, mesh->triangles, &core_entities::required, "RequiredTriangles");
  });
}

vornix_status vornix_sizemap_write_sol(const vornix_sizemap* map, const char* path) {
  if (!map) return VX_ERROR;
  const bool isotropic = map->type == VORNIX_SIZEMAP_VERTEX_SIZE;
  // Refused before the file is opened, since opening it would empty an existing one.
  if (!isotropic && map->type != VORNIX_SIZEMAP_VERTEX_METRIC) return VX_ERROR;
  return write_file(path, [&](text_file& file) {
    file.section("SolAtVertices", map->vertex_count);
    // One field per vertex, then its type: 1 is a scalar, 3 a symmetric tensor, which takes six
    // numbers a row.
    file.text(isotropic ? "1 1\n" : "1 3\n");
    for (int vertex = 1; vertex <= map->vertex_count; ++vertex) {
      // A vertex whose value cannot be read ends the writing with that error.
      VX_TRY(isotropic ? write_size(file, *map, vertex) : write_metric(file, *map, vertex));
      file.end_row();
    }
    return VX_OK;
  });
}
