// A new CAD from a hybrid one: the plain entities copied, the discrete definitions merged and rebuilt by the road from
// an input mesh, the periodicities carried over, and the callbacks that lead from the built entities to the host's.
#include "dravel/mesh2cad/hybrid.h"

#include "dravel/mesh2cad/locators.h"
#include "dravel/preprocess.h"
#include "util/cad_access.h"

namespace {

using class_type = dravel_mesh2cad_class_type;
using face_flag = dravel_mesh2cad_face_flag;

constexpr int kLsidProperty = 1;  // of the host's edge: the fragments of its uses share a local sub-id
// Edge ids reserved for each face of the new CAD when edge periodicities are mapped: with 10
// faces, room for 40.
constexpr int kEdgeIdMapFactor = 4;

// ---- Face maps ----

vornix_cad_face* first_original_face(const dravel_hybrid& hybrid, const dravel_mesh2cad_tessellation& tess) {
  // Triangles whose entry is null are passed over and the first host face met wins, so a map leads
  // to one host face even if its triangles were merged from several.
  for (const dravel_mesh2cad_tess_triangle& t : tess.triangles) {
    if (vornix_cad_face* face = hybrid.original_faces[t.face]) return face;
  }
  // No triangle comes from a host face: the map is still kept, but the face callback answers
  // VX_ERROR for it and the periodicity mapping skips its face.
  return nullptr;
}

// values runs parallel to the triangles: the value of triangle t, counted from 1, is values[t -
// 1]. Needs original_triangles and original_faces, so it has to run before free_scratch empties
// them.
vx_unique<dravel_hybrid_face_map> finish_face_map(const dravel_hybrid& hybrid, vx_unique<dravel_hybrid_face_map> map) {
  for (const dravel_mesh2cad_tess_triangle& t : map->triangles.triangles) {
    map->values.push_back(hybrid.original_triangles[t.face]);
  }
  map->original_face = first_original_face(hybrid, map->triangles);
  return map;
}

// Gives each plane or flat class face a map from its uv triangles back to the host's elements. The
// table has cad_face_counter slots, so the CAD faces must have been built and numbered before.
vx_status build_face_maps(dravel_mesh2cad& context, dravel_hybrid& hybrid) {
  const dravel_mesh2cad_mesh& mesh = *context.structure;
  hybrid.face_maps.resize(context.cad_face_counter);
  for (const dravel_mesh2cad_face& face : mesh.faces) {
    // A class is handled through the face that owns it, so the other faces that refer to it don't
    // build its map again.
    if (!face.owner_class || !face.owns_class()) continue;
    const dravel_mesh2cad_class& cls = *face.owner_class;
    vx_unique<dravel_hybrid_face_map> map;
    if (cls.is(class_type::plane)) {
      map = dravel_hybrid_face_map_new_plane(context, cls, hybrid);
    } else if (cls.is(class_type::flat)) {
      map = dravel_hybrid_face_map_new_flat(context, cls, hybrid);
    } else {
      // Faces of other class types keep an empty slot.
      continue;
    }
    if (!map) return VX_NO_MEMORY;
    // Face numbers count from 1 and slots from 0: face 3 goes to slot 2. A class with number 0
    // gives slot -1 and its map is dropped by the test below.
    const int slot = static_cast<int>(cls.face_number) - 1;
    if (slot >= 0 && slot < vx_count(hybrid.face_maps)) hybrid.face_maps[slot] = std::move(map);
  }
  return VX_OK;
}

// ---- Associations ----

struct end_ids {
  // The ids to write on a curve's two extremities. A false flag says that the vertex has no entry
  // in point_ids; the callers use it to mark the extremity artificial and to tell a fragment from
  // a whole host curve.
  int first = 0, last = 0;
  bool first_mapped = false, last_mapped = false;
};

end_ids map_ends(const dravel_hybrid& hybrid, int a, int b) {
  return {hybrid.point_id(a), hybrid.point_id(b), hybrid.point_ids[a] != 0, hybrid.point_ids[b] != 0};
}

// The fragments of the uses of one host edge with the lsid property share one local sub-id.
int choose_lsid(dravel_hybrid& hybrid, std::span<const int> vertices, int entry) {
  // entry counts from 0 in edge_table, while the ids and keys made from it here are entry + 1.
  const vornix_cad_edge* original = hybrid.edge_table[entry];
  if (vx_get(vornix_cad_edge_query_property, original, kLsidProperty) == 0) return entry + 1;
  const vx_pair first_segment{vertices[0], vertices[1]};
  // Only the first segment is looked up. The pair is unordered, so the direction in which this use
  // runs through it makes no difference.
  if (const int* key = hybrid.segment_lsid_keys.find(vx_unordered_pair{first_segment.a, first_segment.b})) {
    if (const int* lsid = hybrid.lsid_map.find(*key)) return *lsid;
    // Second use of a fragment: a new number is drawn and linked with the key both ways. If entry
    // 4 registered key 5 and the counter stands at 20, this use gets 21, and lsid_map holds 5 ->
    // 21 and 21 -> 5. Later uses find 5 and get 21 from the line above.
    const int lsid = ++hybrid.lsid_counter;
    hybrid.lsid_map.set(*key, lsid);
    hybrid.lsid_map.set(lsid, *key);
    return lsid;
  }
  // First use: all its segments are registered, not just the first, because a later use may run
  // the other way and then looks up what is the last segment here.
  for (size_t k = 1; k < vertices.size(); ++k) hybrid.segment_lsid_keys.set({vertices[k - 1], vertices[k]}, entry + 1);
  return entry + 1;
}

// Sets the ids of a new edge and, if its first segment lies on a host edge, records the way back.
// A whole host edge, with both ends mapped, keeps the host's id. A fragment gets an id of its own
// and carries the host's id as sid: with host id 7, offset 100 and curve 3, it has id 103 and sid
// 7.
vx_status associate_edge(dravel_mesh2cad& context, vornix_cad_edge* edge, std::span<const int> vertices, int curve) {
  dravel_hybrid& hybrid = *context.hybrid;
  if (vertices.size() < 2) return VX_ERROR;
  const end_ids ends = map_ends(hybrid, vertices.front(), vertices.back());
  // One segment is enough to find the host edge, which relies on a curve not running from one host
  // edge onto another.
  const int* entry = hybrid.segment_edges.find(vx_unordered_pair{vertices[0], vertices[1]});
  // No host edge lies under the curve, for instance a border found by the classification: it gets
  // a fresh id, no uid and no record.
  if (!entry) {
    vornix_cad_edge_set_id(edge, hybrid.curve_id_offset + curve);
    vornix_cad_edge_set_extremities(edge, ends.first, ends.last);
    vornix_cad_edge_set_extremities_artificial_property(edge, !ends.first_mapped, !ends.last_mapped);
    return VX_OK;
  }
  const int o = *entry;
  vornix_cad_edge_set_from_tesselation(edge, 1);
  // The uid is the record's place in edge_associations, counted from 1. The record is pushed only
  // at the end, so nothing may be added to the vector in between, or the callback would read
  // another edge's record.
  VX_TRY(vornix_cad_edge_set_uid(edge, vx_count(hybrid.edge_associations) + 1));
  vx_unique<dravel_hybrid_edge_record> record = dravel_hybrid_edge_record_new(context, edge, o, vertices);
  if (!record) return VX_NO_MEMORY;
  // Only fragments need a local sub-id, as several of them can carry the same sid.
  if (!ends.first_mapped || !ends.last_mapped) vornix_cad_edge_set_lsid(edge, choose_lsid(hybrid, vertices, o));
  vornix_cad_edge_set_extremities(edge, ends.first, ends.last);
  vornix_cad_edge_set_extremities_artificial_property(edge, !ends.first_mapped, !ends.last_mapped);
  const int original_id = vx_get(vornix_cad_edge_get_id, hybrid.edge_table[o]);
  if (ends.first_mapped && ends.last_mapped) {
    vornix_cad_edge_set_id(edge, original_id);
  } else {
    vornix_cad_edge_set_id(edge, hybrid.curve_id_offset + curve);
    vornix_cad_edge_set_sid(edge, original_id);
  }
  hybrid.edge_associations.push_back(std::move(record));
  return VX_OK;
}

// The counterpart of associate_edge for a free line. A wire gets no local sub-id, and its uid is
// its place in wire_associations, counted from 1.
vx_status associate_wire(dravel_mesh2cad& context, vornix_cad_wire* wire, const dravel_mesh2cad_line& line) {
  dravel_hybrid& hybrid = *context.hybrid;
  if (line.vertices.size() < 2) return VX_ERROR;
  const end_ids ends = map_ends(hybrid, line.vertices.front(), line.vertices.back());
  const int* entry = hybrid.segment_wires.find(vx_unordered_pair{line.vertices[0], line.vertices[1]});
  if (!entry) {
    vornix_cad_wire_set_id(wire, hybrid.curve_id_offset + line.curve);
    vornix_cad_wire_set_extremities(wire, ends.first, ends.last);
    return VX_OK;
  }
  vornix_cad_wire_set_from_tesselation(wire, 1);
  VX_TRY(vornix_cad_wire_set_uid(wire, vx_count(hybrid.wire_associations) + 1));
  auto record = vx_make<dravel_hybrid_edge_record>();
  record->original_wire = hybrid.wire_table[*entry];
  int32_t count = 0;
  const double *t = nullptr, *xyz = nullptr;
  // The k-th support vertex of the wire is taken to be the k-th vertex of the line. More support
  // vertices than line vertices would make the loop below read past the line's end, hence the
  // refusal.
  if (vornix_cad_wire_get_support_vertices(wire, &count, &t, &xyz) != VX_OK || !t || count > line.count()) {
    return VX_NO_MEMORY;
  }
  // Parameters are copied and host vertices stored at the same index, since vertex_pair reads both
  // arrays with one position.
  record->parameters.assign(t, t + count);
  for (int k = 0; k < count; ++k) record->original_vertices.push_back(hybrid.original_vertices[line.vertices[k]]);
  vornix_cad_wire_set_extremities(wire, ends.first, ends.last);
  vornix_cad_wire_set_extremities_artificial_property(wire, !ends.first_mapped, !ends.last_mapped);
  const int original_id = vx_get(vornix_cad_wire_get_id, record->original_wire);
  // Both ends mapped means the whole host wire, which keeps its id; otherwise the wire is a piece,
  // with a fresh id and the host's id as sid.
  if (ends.first_mapped && ends.last_mapped) {
    vornix_cad_wire_set_id(wire, original_id);
  } else {
    vornix_cad_wire_set_id(wire, hybrid.curve_id_offset + line.curve);
    vornix_cad_wire_set_sid(wire, original_id);
  }
  hybrid.wire_associations.push_back(std::move(record));
  return VX_OK;
}

// ---- Periodicities ----

// Host id -> new id, for the faces or edges of the new CAD.
vx_status map_face_ids(const dravel_hybrid& hybrid, const vornix_cad* cad, vx_int_map& ids) {
  const int faces = vx_get(vornix_cad_get_face_count, cad);
  for (int f = 1; f <= faces; ++f) {
    vornix_cad_face* face = nullptr;
    VX_TRY(vornix_cad_get_face(cad, f, &face));
    const int id = vx_get(vornix_cad_face_get_id, face);
    int key = id;
    // A plain face is looked up under its own id. A rebuilt face may have another id than the
    // host's, so its key comes from the host face in its map.
    if (vx_get(vornix_cad_face_get_from_tesselation, face) != 0) {
      const dravel_hybrid_face_map* map = hybrid.face_map(vx_get(vornix_cad_face_get_uid, face));
      // Without a known host face there is nothing to enter, and a periodicity that names a host
      // face missing from the table is dropped later.
      if (!map || !map->original_face) continue;
      key = vx_get(vornix_cad_face_get_id, map->original_face);
    }
    // The first face wins when a host face was split: if host face 4 became faces 12 and 13, the
    // table holds 4 -> 12 only.
    if (!ids.contains(key)) ids.set(key, id);
  }
  return VX_OK;
}

// Edges are reached through their faces, so an edge met again, or a further fragment of the same
// host edge, finds its key taken and changes nothing.
vx_status map_edge_ids(const dravel_hybrid& hybrid, const vornix_cad* cad, vx_int_map& ids) {
  const int faces = vx_get(vornix_cad_get_face_count, cad);
  for (int f = 1; f <= faces; ++f) {
    vornix_cad_face* face = nullptr;
    VX_TRY(vornix_cad_get_face(cad, f, &face));
    const int edges = vx_get(vornix_cad_face_get_edge_count, face);
    for (int e = 1; e <= edges; ++e) {
      vornix_cad_edge* edge = nullptr;
      VX_TRY(vornix_cad_face_get_edge(face, e, &edge));
      const int id = vx_get(vornix_cad_edge_get_id, edge);
      int key = id;
      if (vx_get(vornix_cad_edge_get_from_tesselation, edge) != 0) {
        const int uid = vx_get(vornix_cad_edge_get_uid, edge);
        // The uid must name a record before it is used as an index, since uid - 1 is the slot in
        // edge_associations.
        if (uid < 1 || uid > vx_count(hybrid.edge_associations)) continue;
        key = vx_get(vornix_cad_edge_get_id, hybrid.edge_associations[uid - 1]->original_edge);
      }
      if (!ids.contains(key)) ids.set(key, id);
    }
  }
  return VX_OK;
}

using periodicity_get = vornix_status (*)(const vornix_cad*, int32_t, int32_t*, int32_t*, int32_t*, int32_t*,
                                          vornix_transformation_fn*, void**);
using periodicity_add = vornix_status (*)(vornix_cad*, const int32_t*, int32_t, const int32_t*, int32_t,
                                          vornix_transformation_fn, void*);

// Frees the array on each way out of copy_periodicity, including the returns hidden in VX_TRY. It
// has to stay uncopied, or the array would be freed twice.
struct generic_buffer {
  int32_t* data;
  ~generic_buffer() { vornix_cad_free_generic_buffer(data); }
};

// Replaces host ids by new ones in place. On the first unknown id it stops with the span half
// translated, so the caller must not use the ids after false.
bool map_all(std::span<int32_t> ids, const vx_int_map& map) {
  for (int32_t& id : ids) {
    const int* mapped = map.find(id);
    if (!mapped) return false;
    id = *mapped;
  }
  return true;
}

// A periodicity whose entities cannot all be found in the new CAD is dropped.
vx_status copy_periodicity(const vornix_cad* cad, vornix_cad* new_cad, int index, const vx_int_map& ids,
                           periodicity_get get, periodicity_add add) {
  generic_buffer first{vornix_cad_calloc_generic_buffer(cad)}, second{vornix_cad_calloc_generic_buffer(cad)};
  if (!first.data || !second.data) return VX_NO_MEMORY;
  // get fills both arrays and their counts with host ids; get and add must be of the same kind,
  // faces or edges, and match the table in ids.
  int32_t first_count = 0, second_count = 0;
  vornix_transformation_fn transformation = nullptr;
  void* data = nullptr;
  VX_TRY(get(cad, index, first.data, &first_count, second.data, &second_count, &transformation, &data));
  if (!map_all({first.data, static_cast<size_t>(first_count)}, ids) ||
      !map_all({second.data, static_cast<size_t>(second_count)}, ids)) {
    return VX_OK;
  }
  // Only the ids are translated; the transformation and its data are handed on unchanged.
  return add(new_cad, first.data, first_count, second.data, second_count, transformation, data);
}

// Reads the face maps and edge records through the id tables, so it can run only once the new CAD
// and these are complete.
vx_status copy_periodicities(const dravel_hybrid& hybrid, const vornix_cad* cad, vornix_cad* new_cad) {
  const int face_count = vx_get(vornix_cad_get_face_multiple_periodicity_count, cad);
  const int edge_count = vx_get(vornix_cad_get_edge_multiple_periodicity_count, cad);
  if (face_count == 0 && edge_count == 0) return VX_OK;
  const int buckets = std::max(2, vx_get(vornix_cad_get_face_count, new_cad));
  vx_int_map face_ids(buckets), edge_ids;
  VX_TRY(map_face_ids(hybrid, new_cad, face_ids));
  if (edge_count > 0) {
    // The edge table is filled only if there are edge periodicities, which saves a walk over the
    // edges of each face.
    edge_ids.reserve(kEdgeIdMapFactor * buckets);
    VX_TRY(map_edge_ids(hybrid, new_cad, edge_ids));
  }
  for (int p = 1; p <= face_count; ++p) {
    VX_TRY(copy_periodicity(cad, new_cad, p, face_ids, vornix_cad_get_face_multiple_periodicity,
                            vornix_cad_add_face_multiple_periodicity_with_transformation_function));
  }
  for (int p = 1; p <= edge_count; ++p) {
    VX_TRY(copy_periodicity(cad, new_cad, p, edge_ids, vornix_cad_get_edge_multiple_periodicity,
                            vornix_cad_add_edge_multiple_periodicity_with_transformation_function));
  }
  return VX_OK;
}

// ---- Creation ----

// The mesh import and the classification keep the tags of the merged triangles apart, whatever the session says.
class forced_tags {
 public:
  // The options are saved by the initialiser list, before the body changes them.
  explicit forced_tags(dravel_session& session) : session_(session), kept_(session.entity_options) {
    session.entity_options.clear(dravel_entity_option::clear_tags, dravel_entity_option::ignore_tags);
    session.entity_options.set(dravel_entity_option::respect_tags);
  }
  // A copy would write the saved options back a second time, at a moment of its own.
  forced_tags(const forced_tags&) = delete;
  // Restores the session's options however the build ends, early error returns included.
  ~forced_tags() { session_.entity_options = kept_; }

 private:
  dravel_session& session_;
  vx_flags<dravel_entity_option> kept_;
};

void dump_merged_mesh(const dravel_session& session, const vornix_mesh* mesh) {
  if (!session.has(dravel_run_flag::debug) && !session.force_debug) return;
  const vx_string path = session.debug_directory + "/dinput_for_hybrid_cad.mesh";
  // The status of the write is ignored: a dump that fails doesn't stop the build.
  vornix_mesh_write_mesh(mesh, path.c_str());
}

// Owns the results until they are handed to the session, so an early return frees them. Members
// are destroyed in reverse order, which lets the dcad go before the cad it was created on.
struct hybrid_build {
  vx_owned<vornix_cad> cad;
  vx_owned<vornix_dcad> dcad;
  vx_unique<dravel_hybrid> hybrid;
};

// Only finish_face_map needs these tables, and it has copied what the callbacks will read.
void free_scratch(dravel_hybrid& hybrid) {
  hybrid.original_triangles = {};
  hybrid.original_faces = {};
}

// The order matters: classes need the imported mesh, the CAD needs the classes, the face maps need
// the numbered CAD faces, and the periodicities need the maps and the edge records.
vx_status rebuild_definitions(dravel_session& session, dravel_mesh2cad& context, hybrid_build& b) {
  dravel_hybrid& hybrid = *b.hybrid;
  VX_TRY(dravel_mesh2cad_import_mesh(context));
  // Stamps and counter restart together, so that no face holds an old stamp that the counter would
  // reach again.
  for (dravel_mesh2cad_face& face : context.structure->faces) face.stamp = 0;
  context.stamp_counter = 0;
  VX_TRY(dravel_mesh2cad_create_classes(context));
  if (const vx_status status = dravel_hybrid_build_cad(context, b.cad.get(), b.dcad.get()); status != VX_OK) {
    // The dcad goes first, as it was created on the cad.
    b.dcad.reset();
    b.cad.reset();
    return status;
  }
  VX_TRY(dravel_mesh2cad_import_required_discretizations(context, b.cad.get(), b.dcad.get()));
  // The status is held back until the scratch tables are freed, so they go on failure too.
  const vx_status maps = vx_guard([&] { return build_face_maps(context, hybrid); });
  free_scratch(hybrid);
  VX_TRY(maps);
  VX_TRY(dravel_hybrid_copy_periodicities(hybrid, session.hybrid_input_cad, b.cad.get()));
  // These served the associations made while the curves were built; the callbacks read only the
  // face maps and the edge and wire records.
  hybrid.point_ids = {};
  hybrid.segment_edges = {};
  return VX_OK;
}

// Ownership of the record passes to the callback data, with its deleter. The context keeps a plain
// pointer to the same record.
void install_callbacks(dravel_session& session, vx_unique<dravel_hybrid> hybrid) {
  dravel_hybrid_locators& locators = session.hybrid_locators;
  locators.face_to_original = dravel_hybrid_face_to_original;
  locators.edge_to_original = dravel_hybrid_edge_to_original;
  locators.wire_to_original = dravel_hybrid_wire_to_original;
  locators.data = dravel_callback_data(hybrid.release(), dravel_hybrid_delete);
}

// The built_ members own the objects; cad and dcad are plain pointers to them for the rest of the
// session.
void hand_out(dravel_session& session, hybrid_build& b) {
  session.built_cad = std::move(b.cad);
  session.built_dcad = std::move(b.dcad);
  session.cad = session.built_cad.get();
  session.dcad = session.built_dcad.get();
}

vx_status create_cad(dravel_session& session) {
  hybrid_build b;
  b.hybrid = vx_make<dravel_hybrid>();
  b.cad.reset(vornix_cad_new(session.context));
  if (!b.cad) return VX_NO_MEMORY;
  b.dcad.reset(vornix_dcad_new(b.cad.get()));
  if (!b.dcad) return VX_NO_MEMORY;
  vornix_cad_set_thread_safety(b.cad.get(), 0);
  const vornix_cad* host = session.hybrid_input_cad;
  const vornix_dcad* host_dcad = session.hybrid_input_dcad;
  VX_TRY(dravel_hybrid_copy_plain_entities(*b.hybrid, host, host_dcad, b.cad.get(), b.dcad.get()));
  vx_owned<vornix_mesh> merged;
  VX_TRY(dravel_hybrid_merge_discrete_definitions(session, host, host_dcad, *b.hybrid, merged));
  // No discrete definition to rebuild: the copied entities are the whole result. No callbacks are
  // installed, and the record ends with this call.
  if (!merged) {
    hand_out(session, b);
    return VX_OK;
  }
  dump_merged_mesh(session, merged.get());
  session.mesh2cad = dravel_mesh2cad_new(merged.get(), session);
  dravel_mesh2cad& context = *session.mesh2cad;
  // The context was created on this same mesh and now also owns it, so the mesh lasts as long as
  // the context.
  context.cleaned_mesh = std::move(merged);
  // The builders' hooks find the record here and refuse to work without it, so it must be set
  // before the rebuild.
  context.hybrid = b.hybrid.get();
  const vx_status status = rebuild_definitions(session, context, b);
  if (status != VX_OK) {
    // The record goes with this call; the context stays with the session.
    context.hybrid = nullptr;
    return status;
  }
  // Reached only on success: after a failure session.cad and session.dcad stay null, as
  // dravel_hybrid_create_cad left them.
  install_callbacks(session, std::move(b.hybrid));
  hand_out(session, b);
  return VX_OK;
}

// ---- Callbacks ----

vx_status vertex_pair(const dravel_hybrid_edge_record& record, double t, int* first, int* second) {
  const vx_vector<double>& p = record.parameters;
  if (p.empty()) return VX_ERROR;
  // Bisection for the segment around t, with parameters in ascending order. For 0, 0.3, 0.7, 1 and
  // t = 0.5, mid 1 moves lo to 1 and mid 2 moves hi to 2: vertices 1 and 2 are returned. A t
  // outside the range gives the first or last segment, and a single parameter gives the same
  // vertex twice.
  int lo = 0, hi = vx_count(p) - 1;
  while (hi - lo > 1) {
    const int mid = (lo + hi) / 2;
    (p[mid] > t ? hi : lo) = mid;
  }
  *first = record.original_vertices[lo];
  *second = record.original_vertices[hi];
  return VX_OK;
}

// Uids count from 1; one out of range gives null, which the callbacks turn into VX_ERROR.
const dravel_hybrid_edge_record* association(const vx_vector<vx_unique<dravel_hybrid_edge_record>>& records, int uid) {
  return uid >= 1 && uid <= vx_count(records) ? records[uid - 1].get() : nullptr;
}

}  // namespace

// ---- The builders' hooks ----

vx_status dravel_mesh2cad_hybrid_associate_edge(dravel_mesh2cad& context, vornix_cad_edge* edge,
                                                std::span<const int> vertices, int curve) {
  if (!context.hybrid || !edge) return VX_ERROR;
  return vx_guard([&] { return associate_edge(context, edge, vertices, curve); });
}

vx_status dravel_mesh2cad_hybrid_associate_wire(dravel_mesh2cad& context, vornix_cad_wire* wire,
                                                const dravel_mesh2cad_line& line) {
  if (!context.hybrid || !wire) return VX_ERROR;
  return vx_guard([&] { return associate_wire(context, wire, line); });
}

// Null stands for each failure: a bad entry, an edge without support parameters, or more
// parameters than vertices. The vertices must be in the order of the edge's support, since
// parameter k is paired with vertex k.
vx_unique<dravel_hybrid_edge_record> dravel_hybrid_edge_record_new(const dravel_mesh2cad& context,
                                                                   vornix_cad_edge* edge, int entry,
                                                                   std::span<const int> vertices) {
  const dravel_hybrid& hybrid = *context.hybrid;
  if (entry < 0 || entry >= vx_count(hybrid.edge_table)) return nullptr;
  int32_t count = 0;
  const double* t = nullptr;
  if (vornix_cad_edge_get_support_vertices(edge, &count, &t, nullptr, nullptr) != VX_OK || !t) return nullptr;
  if (count > vx_count(vertices)) return nullptr;
  auto record = vx_make<dravel_hybrid_edge_record>();
  record->original_edge = hybrid.edge_table[entry];
  record->parameters.assign(t, t + count);
  for (int k = 0; k < count; ++k) record->original_vertices.push_back(hybrid.original_vertices[vertices[k]]);
  return record;
}

// The gathered triangles need a uv grid before they can be searched, so a grid that can't be built
// means no map.
vx_unique<dravel_hybrid_face_map> dravel_hybrid_face_map_new_plane(const dravel_mesh2cad& context,
                                                                   const dravel_mesh2cad_class& cls,
                                                                   const dravel_hybrid& hybrid) {
  auto map = vx_make<dravel_hybrid_face_map>();
  dravel_mesh2cad_gather_plane_triangles(context, cls, map->triangles, false);
  if (dravel_mesh2cad_uv_grid_build(map->triangles) != VX_OK) return nullptr;
  return finish_face_map(hybrid, std::move(map));
}

vx_unique<dravel_hybrid_face_map> dravel_hybrid_face_map_new_flat(const dravel_mesh2cad&,
                                                                  const dravel_mesh2cad_class& cls,
                                                                  const dravel_hybrid& hybrid) {
  // The triangles are copied from the class's own tessellation, so without one there is nothing to
  // map.
  if (!cls.tessellation) return nullptr;
  auto map = vx_make<dravel_hybrid_face_map>();
  dravel_mesh2cad_copy_flat_triangles(cls, map->triangles, false);
  return finish_face_map(hybrid, std::move(map));
}

// The result counts from 1, and 0 means that no triangle was found at uv.
int dravel_hybrid_face_map_find_triangle(const dravel_hybrid_face_map& map, vec2 uv) {
  return dravel_mesh2cad_find_triangle(map.triangles, uv);
}

vx_status dravel_hybrid_build_cad(dravel_mesh2cad& context, vornix_cad* cad, vornix_dcad* dcad) {
  if (!context.structure || !cad || !dcad) return VX_ERROR;
  // Restarted for this CAD: its final value is the size of the table in build_face_maps.
  context.cad_face_counter = 0;
  VX_TRY(dravel_mesh2cad_build_class_faces(context, cad, dcad));
  return dravel_mesh2cad_build_wires(context, cad);
}

vx_status dravel_hybrid_copy_periodicities(const dravel_hybrid& hybrid, const vornix_cad* cad, vornix_cad* new_cad) {
  if (!cad || !new_cad) return VX_ERROR;
  return vx_guard([&] { return copy_periodicities(hybrid, cad, new_cad); });
}

// Takes void* to fit the callback data, which calls it when the record is no longer needed.
void dravel_hybrid_delete(void* hybrid) { vx_delete(static_cast<dravel_hybrid*>(hybrid)); }

vx_status dravel_hybrid_create_cad(dravel_session& session) {
  session.hybrid_input_cad = session.cad;
  session.hybrid_input_dcad = session.dcad;
  // The host's CAD stays reachable as hybrid_input_cad only; cad is set again by hand_out once a
  // new one exists.
  session.cad = nullptr;
  session.dcad = nullptr;
  session.built_cad.reset();
  session.built_dcad.reset();
  session.mesh2cad.reset();
  // Must live until create_cad returns, since import and classification both run inside it.
  const forced_tags tags(session);
  return vx_guard([&] { return create_cad(session); });
}

// Leads from a point of a rebuilt face to the host face's uid and the element there: the uid gives
// the map, uv gives the triangle, and the triangle gives the value stored for it.
vx_status dravel_hybrid_face_to_original(vornix_cad_face* face, const double* uv, int* uid, int* triangle, int* quad,
                                         void* data) {
  const dravel_hybrid* hybrid = static_cast<const dravel_hybrid*>(data);
  if (!face || !uv || !uid || !triangle || !quad || !hybrid) return VX_ERROR;
  int32_t k = 0;
  VX_TRY(vornix_cad_face_get_uid(face, &k));
  const dravel_hybrid_face_map* map = hybrid->face_map(k);
  if (!map || !map->original_face) return VX_ERROR;
  const int t = dravel_hybrid_face_map_find_triangle(*map, vec2::load(uv));
  if (t == 0) return VX_ERROR;
  // The sign tells the kind of element: 12 means triangle 12 and quad 0, -5 means triangle 0 and
  // quad 5.
  const int value = map->values[t - 1];
  *triangle = value >= 1 ? value : 0;
  *quad = value >= 1 ? 0 : -value;
  VX_TRY(vornix_cad_face_get_uid(map->original_face, uid));
  const int32_t *vertices = nullptr, *triangles = nullptr;
  VX_TRY(vornix_cad_face_discrete_get_geometry_mapping(map->original_face, &vertices, &triangles));
  // If the host face has a triangle mapping, the number is translated through it; both sides count
  // from 1, so triangle 3 reads entry 2.
  if (triangles && *triangle > 0) *triangle = triangles[*triangle - 1];
  return VX_OK;
}

// Returns the host edge's uid and the two host vertices around t.
vx_status dravel_hybrid_edge_to_original(vornix_cad_edge* edge, double t, int* uid, int* first, int* second,
                                         void* data) {
  const dravel_hybrid* hybrid = static_cast<const dravel_hybrid*>(data);
  if (!edge || !uid || !first || !second || !hybrid) return VX_ERROR;
  int32_t k = 0;
  VX_TRY(vornix_cad_edge_get_uid(edge, &k));
  const dravel_hybrid_edge_record* record = association(hybrid->edge_associations, k);
  if (!record) return VX_ERROR;
  VX_TRY(vertex_pair(*record, t, first, second));
  VX_TRY(vornix_cad_edge_get_uid(record->original_edge, uid));
  // The vertex mapping belongs to the face of the host edge, so the face has to be fetched first.
  vornix_cad_face* face = nullptr;
  VX_TRY(vornix_cad_edge_get_face(record->original_edge, &face));
  const int32_t *vertices = nullptr, *triangles = nullptr;
  VX_TRY(vornix_cad_face_discrete_get_geometry_mapping(face, &vertices, &triangles));
  // Without a mapping the recorded vertex numbers are returned as they are.
  if (vertices) *first = vertices[*first - 1], *second = vertices[*second - 1];
  return VX_OK;
}

// Like the edge callback, but with no face to ask for a mapping: the recorded vertices are the
// answer.
vx_status dravel_hybrid_wire_to_original(vornix_cad_wire* wire, double t, int* uid, int* first, int* second,
                                         void* data) {
  const dravel_hybrid* hybrid = static_cast<const dravel_hybrid*>(data);
  if (!wire || !uid || !first || !second || !hybrid) return VX_ERROR;
  int32_t k = 0;
  VX_TRY(vornix_cad_wire_get_uid(wire, &k));
  const dravel_hybrid_edge_record* record = association(hybrid->wire_associations, k);
  if (!record) return VX_ERROR;
  VX_TRY(vertex_pair(*record, t, first, second));
  return vornix_cad_wire_get_uid(record->original_wire, uid);
}
