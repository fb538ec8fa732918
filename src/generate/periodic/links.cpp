// Matches the boundary of a periodic face with that of its master, and fits the map between the two.
#include "generate/periodic/image.h"
#include "generate/periodic/relations.h"
#include "process/process.h"

namespace {

// Local vertices count from 0, so no vertex has this number.
constexpr int kUnlinked = -1;

vx_status refuse(const kelvra_face& face, const char* text) {
  kelvra_message_from_process(*face.model->process, 0, text);
  return VX_ERROR;
}

// ---- Links ----

struct boundary_match {
  const kelvra_face& master;
  // The caller's array: the index is a vertex of the master, the value its image, both counted
  // from 0.
  vx_vector<int>& links;
  vx_vector<bool> taken;  // per edge of the master
};

// The master's vertex that position k of the image's edge is the image of.
int source_vertex(const kelvra_edge& edge, const kelvra_edge& partner, int k) {
  // Local numbers count from 1, hence the final subtraction. With five vertices and opposite
  // orientations, position 0 of the image's edge reads position 4 of the partner.
  const bool same_way = edge.group_orientation == partner.group_orientation;
  return partner.local_numbers[same_way ? k : vx_count(partner.local_numbers) - 1 - k] - 1;
}

bool agrees_with_corners(const boundary_match& match, const kelvra_edge& edge, const kelvra_edge& partner) {
  return std::ranges::all_of(std::array{0, vx_count(edge.local_numbers) - 1}, [&](int k) {
    const int link = match.links[source_vertex(edge, partner, k)];
    // A corner that is not linked yet rules nothing out.
    return link == kUnlinked || link == edge.local_numbers[k] - 1;
  });
}

// The master's use of an edge that the CAD pairs with this one, or null. A seam has two: its corners tell them apart.
const kelvra_edge* find_partner(const boundary_match& match, const kelvra_edge& edge) {
  kelvra_cad_model& model = *edge.face->model;
  for (const kelvra_edge_relation& relation : kelvra_periodic_edge_relations(model.cad, edge.id)) {
    // Only pairs declared between these two faces count, since the same edge may also be paired
    // through another face.
    if (relation.own_face != edge.face->id || relation.partner_face != match.master.id) continue;
    // Relies on check_members in kelvra_periodic_collect having found every paired edge in the
    // model.
    for (const kelvra_edge* use : model.find_edge(relation.partner)->uses) {
      if (use->face != &match.master || match.taken[use->index]) continue;
      // The sizes are compared first, since source_vertex reads the partner at positions of this
      // edge.
      if (use->local_numbers.size() == edge.local_numbers.size() && agrees_with_corners(match, edge, *use)) return use;
    }
  }
  return nullptr;
}

bool link_edge(boundary_match& match, const kelvra_edge& edge) {
  const kelvra_edge* partner = find_partner(match, edge);
  if (!partner) return false;
  match.taken[partner->index] = true;
  for (int k = 0; k < vx_count(edge.local_numbers); ++k) {
    // A corner is written again by each edge that ends there. find_partner has already checked the
    // new value against a link set by an earlier edge.
    match.links[source_vertex(edge, *partner, k)] = edge.local_numbers[k] - 1;
  }
  return true;
}

// A seam bounds its face twice, so its curve has more than one use on that face.
bool is_seam(const kelvra_edge& edge) {
  const auto on_same_face = [&](const kelvra_edge* use) { return use->face == edge.face; };
  return std::ranges::count_if(edge.face->model->curve_of(edge).uses, on_same_face) > 1;
}

// Seams come last, when the other edges have linked their corners.
bool link_edges(boundary_match& match, const kelvra_face& image) {
  for (const bool seams : {false, true}) {
    for (const kelvra_edge& edge : image.edges) {
      if (is_seam(edge) == seams && !link_edge(match, edge)) return false;
    }
  }
  // Even when each edge has found a partner, a vertex of the master could remain unlinked, and its
  // entry would later serve as an index.
  return !vx_contains(match.links, kUnlinked);
}

// ---- The map ----

constexpr double kCoincident = 1e-8;
constexpr double kPerpendicularEnough = 0.1;  // a cosine
constexpr double kFlatFrame = 0.1;            // volumes of three unit vectors
// The search for the third direction stops at the first vector above this volume.
constexpr double kSolidFrame = 0.5;
// Offset 0 is the zero vector from the first vertex to itself, and offset 1 gives the first
// direction.
constexpr int kFirstCandidate = 2;

// From the first vertex of a master to another, and between their images.
struct matched_vector {
  vec3 source, image;

  double shorter_length() const { return std::min(norm(source), norm(image)); }
  // Each side is scaled by its own length, so the fitted map carries unit vectors to unit vectors
  // along the frame, whatever small difference in length the two boundaries have.
  matched_vector unit() const { return {normalized(source), normalized(image)}; }
};

// Takes the first vector whose cosine with `first` is at most 0.1, or else the one with the
// smallest: cosines 0.7, 0.05 and 0 give the second. If all of them are shorter than kCoincident,
// the first candidate comes back and choose_frame refuses it for its length.
int most_perpendicular(std::span<const matched_vector> offsets, vec3 first) {
  int best = kFirstCandidate;
  double smallest = 1;
  for (int k = kFirstCandidate; k < vx_count(offsets) && smallest > kPerpendicularEnough; ++k) {
    const double cosine = std::abs(dot(first, normalized(offsets[k].source)));
    if (norm(offsets[k].source) < kCoincident || cosine > smallest) continue;
    best = k;
    smallest = cosine;
  }
  return best;
}

// Nothing when the boundary is about flat.
std::optional<int> farthest_from_plane(std::span<const matched_vector> offsets, vec3 first, vec3 second) {
  int best = kFirstCandidate;
  double largest = 0;
  for (int k = kFirstCandidate; k < vx_count(offsets) && largest <= kSolidFrame; ++k) {
    // The volume is 0 for a vector in the plane of the other two and at most 1. Volumes 0.3, 0.6
    // and 0.9 give the second vector, because the loop ends above 0.5. A largest volume of 0.08
    // gives nothing.
    const double volume = std::abs(kelvra_geom_det3({first, second, normalized(offsets[k].source)}));
    if (norm(offsets[k].source) < kCoincident || volume <= largest) continue;
    best = k;
    largest = volume;
  }
  return largest > kFlatFrame ? std::optional(best) : std::nullopt;
}

vx_status choose_frame(const kelvra_face& image, std::span<const matched_vector> offsets,
                       std::array<matched_vector, 3>& frame) {
  constexpr const char* kNoSecondDirection = "ERROR : internal periodic meshing error\n";
  if (vx_count(offsets) <= kFirstCandidate) return refuse(image, kNoSecondDirection);
  if (offsets[1].shorter_length() == 0) return refuse(image, "ERROR : two duplicate point - periodic meshing\n");
  const matched_vector first = offsets[1].unit();

  const matched_vector& across = offsets[most_perpendicular(offsets, first.source)];
  if (across.shorter_length() < kCoincident) return refuse(image, kNoSecondDirection);
  const matched_vector second = across.unit();

  const std::optional<int> above = farthest_from_plane(offsets, first.source, second.source);
  // On a flat boundary both sides take their cross product in the same order, so the map keeps
  // handedness and does not mirror across the plane.
  const matched_vector third =
      above ? offsets[*above] : matched_vector{cross(first.source, second.source), cross(first.image, second.image)};
  // With a chosen vertex, this means that its image coincides with that of the first vertex. With
  // a cross product, the two directions are parallel on one side.
  if (third.shorter_length() == 0) {
    return refuse(image, above ? "ERROR : periodicity null vector..." : "ERROR : periodic : should not happen\n");
  }
  frame = {first, second, third.unit()};
  return VX_OK;
}

}  // namespace

vx_status kelvra_periodic_link_vertices(const kelvra_face& image, const kelvra_face& master, vx_vector<int>& links) {
  links.assign(master.mesh->edge_vertex_count, kUnlinked);
  boundary_match match{master, links, vx_vector<bool>(master.edges.size())};
  const bool linked = image.mesh->edge_vertex_count == vx_count(links) && link_edges(match, image);
  return linked ? VX_OK : refuse(image, "Error : periodicity error...\n");
}

vx_status kelvra_periodic_transformation(const kelvra_face& image, const kelvra_face& master,
                                         std::span<const int> links, kelvra_periodic_map& map) {
  map.centre = kelvra_periodic_position(master, 0);
  map.centre_image = kelvra_periodic_position(image, links[0]);
  vx_vector<matched_vector> offsets(links.size());
  for (int k = 0; k < vx_count(links); ++k) {
    // Every link must be set here, which kelvra_periodic_link_vertices ensures when it succeeds.
    offsets[k] = {kelvra_periodic_position(master, k) - map.centre,
                  kelvra_periodic_position(image, links[k]) - map.centre_image};
  }

  std::array<matched_vector, 3> frame;
  VX_TRY(choose_frame(image, offsets, frame));
  const auto& [u, v, w] = frame;
  for (int row = 0; row < 3; ++row) {
    const vec3 images{u.image[row], v.image[row], w.image[row]};
    // Each row of the matrix solves three equations: its dot product with a source vector is that
    // component of the image. If u.source is (1, 0, 0) and u.image is (0, 1, 0), the first entries
    // of the rows are 0, 1 and 0.
    if (kelvra_geom_solve3({u.source, v.source, w.source}, images, map.matrix[row]) == 0) {
      return refuse(image, "ERROR : periodic : non inversible matrix\n");
    }
  }
  return VX_OK;
}
