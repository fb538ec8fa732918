// What a nested run reads of the hyperpatch that it meshes anew: the numbers, in the enclosing session's result mesh,
// of the hyperpatch's own triangles, quadrangles and edges. The enclosing session's side defines these.
#pragma once

struct kelvra_hyperpatch_group;

// 0 when the number is outside the hyperpatch.
int kelvra_hyperpatch_result_triangle(const kelvra_hyperpatch_group& group, int triangle);
int kelvra_hyperpatch_result_quadrangle(const kelvra_hyperpatch_group& group, int quadrangle);
int kelvra_hyperpatch_result_edge(const kelvra_hyperpatch_group& group, int edge);
