#include "generate/stages.h"

namespace {

constexpr int kUnused = -1;

// Visits every index into the vertex table, other than those that can only name CAD points.
template <class Visit>
void for_each_reference(kelvra_cad_model& model, Visit visit) {
  const auto visit_line = [&](kelvra_line_entity& entity) {
    for (kelvra_line_vertex& on_line : entity.line) visit(on_line.vertex);
  };
  for (kelvra_face& face : model.faces) std::ranges::for_each(face.vertex_map, visit);
  std::ranges::for_each(model.wires, visit_line);
  // The free edges of a missing face have vertices that no face mesh uses.
  for (kelvra_face& face : model.faces) std::ranges::for_each(face.edges, visit_line);
}

// New numbers in order of first use, the CAD points keeping theirs. Answers how many there are.
int number_by_first_use(kelvra_cad_model& model, vx_vector<int>& numbers) {
  numbers.assign(model.vertices.count(), kUnused);
  int count = 0;
  for (; count < model.point_count(); ++count) numbers[count] = count;
  for_each_reference(model, [&](int vertex) {
    if (numbers[vertex] == kUnused) numbers[vertex] = count++;
  });
  return count;
}

template <class T>
void permute(vx_vector<T>& values, const vx_vector<int>& numbers, int count) {
  vx_vector<T> permuted(count);
  for (size_t old = 0; old < numbers.size(); ++old) {
    if (numbers[old] != kUnused) permuted[numbers[old]] = values[old];
  }
  values = std::move(permuted);
}

void apply_numbers(kelvra_cad_model& model, const vx_vector<int>& numbers, int count) {
  kelvra_vertex_table& table = model.vertices;
  permute(table.xyz, numbers, count);
  permute(table.sizes, numbers, count);
  permute(table.imposed, numbers, count);
  for_each_reference(model, [&](int& vertex) { vertex = numbers[vertex]; });
}

}  // namespace

void kelvra_generate_compact_vertices(kelvra_cad_model& model) {
  vx_vector<int> numbers;
  if (number_by_first_use(model, numbers) == model.vertices.count()) return;
  int count = 0;
  for (int& number : numbers) {
    if (number != kUnused) number = count++;
  }
  apply_numbers(model, numbers, count);
}

void kelvra_generate_renumber(kelvra_cad_model& model) {
  vx_vector<int> numbers;
  const int count = number_by_first_use(model, numbers);
  apply_numbers(model, numbers, count);
}
