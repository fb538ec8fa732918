// From the CAD's periodic pairs to classes of points, edges and faces.
#include "generate/generate.h"
#include "generate/periodic/relations.h"
#include "process/periodic_data.h"
#include "process/process.h"

namespace {

// The classes of one kind of entity while they grow.
class class_builder {
 public:
  class_builder(vx_int_map& class_of, vx_hash2_int_int& members) : class_of_(class_of), members_(members) {}

  // Puts an entity, its partners and their classes into one class. Two partners that have one call for a new number.
  void unite(int id, const auto& relations) {
    if (relations.empty()) return;
    vx_vector<int> met;
    for (const auto& relation : relations) {
      if (const int* found = class_of_.find(relation.partner)) met.push_back(*found);
    }
    int chosen = class_of_.get(id);
    if (chosen == 0) chosen = met.size() == 1 ? met[0] : ++count_;
    enter_all(id, relations, chosen);
    for (const int other : met) absorb(other, chosen);
  }

  // Puts an entity and its partners into the first class that one of them has. Their other classes stay apart.
  void join(int id, const auto& relations) {
    if (relations.empty()) return;
    int chosen = class_of_.get(id);
    for (const auto& relation : relations) {
      if (chosen == 0) chosen = class_of_.get(relation.partner);
    }
    enter_all(id, relations, chosen != 0 ? chosen : ++count_);
  }

 private:
  void enter(int id, int number) {
    class_of_.set(id, number);
    members_.insert(number, id);
  }

  void enter_all(int id, const auto& relations, int number) {
    enter(id, number);
    for (const auto& relation : relations) enter(relation.partner, number);
  }

  void absorb(int other, int number) {
    if (other == number) return;
    for (const int id : members_.row(other).copy()) {
      members_.remove(other, id);
      enter(id, number);
    }
  }

  vx_int_map& class_of_;
  vx_hash2_int_int& members_;
  int count_ = 0;
};

// Flags the faces and edges that have partners.
void flag_periodic_entities(kelvra_cad_model& model) {
  for (kelvra_face& face : model.faces) {
    face.flags.assign(kelvra_face_flag::periodic,
                      vx_get(vornix_cad_get_face_id_periodicity_count, model.cad, face.id) != 0);
    for (kelvra_edge& edge : face.edges) {
      edge.flags.assign(kelvra_edge_flag::periodic,
                        vx_get(vornix_cad_get_edge_id_periodicity_count, model.cad, edge.id) != 0);
    }
  }
}

void build_classes(const kelvra_cad_model& model, kelvra_periodic_data& periodic) {
  class_builder points(periodic.point_class, periodic.point_class_members);
  class_builder edges(periodic.edge_class, periodic.edge_class_members);
  class_builder faces(periodic.face_class, periodic.face_class_members);
  const auto add_point = [&](int id) { points.unite(id, kelvra_periodic_point_relations(model.cad, id)); };

  for (const kelvra_face& face : model.faces) {
    periodic.face_index.set(face.id, face.index);
    for (const kelvra_point& point : face.points) add_point(point.id);
    for (const kelvra_edge& edge : face.edges) {
      edges.unite(edge.id, kelvra_periodic_edge_relations(model.cad, edge.id));
      std::ranges::for_each(edge.point_ids, add_point);
    }
    faces.join(face.id, kelvra_periodic_face_relations(model.cad, face.id));
  }
}

vx_status refuse_unknown(const kelvra_cad_model& model, const char* kind, int id) {
  kelvra_say(*model.process, "Error : a periodicity names the %s %ld, which is not in the CAD\n", kind, id);
  return VX_ERROR;
}

// Whatever reads the classes relies on finding their faces and edges in the model.
vx_status check_members(kelvra_cad_model& model, const kelvra_periodic_data& periodic) {
  for (const int id : periodic.face_class.keys()) {
    if (!periodic.face_index.contains(id)) return refuse_unknown(model, "face", id);
  }
  for (const int id : periodic.edge_class.keys()) {
    if (!model.find_edge(id)) return refuse_unknown(model, "edge", id);
  }
  return VX_OK;
}

}  // namespace

vx_status kelvra_periodic_collect(kelvra_cad_model& model) {
  flag_periodic_entities(model);
  auto periodic = vx_make<kelvra_periodic_data>();
  build_classes(model, *periodic);
  if (periodic->face_class.empty() && periodic->edge_class.empty() && periodic->point_class.empty()) return VX_OK;

  VX_TRY(check_members(model, *periodic));
  model.periodic = std::move(periodic);
  model.flags.set(kelvra_model_flag::periodic);
  return kelvra_periodic_orient_edges(model);
}
