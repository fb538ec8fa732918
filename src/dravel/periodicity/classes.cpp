// Classes of linked entities. Every link puts two entities into one class, and the class keeps the transformation
// between every ordered pair of its members, so that any member maps onto any other directly. A link that
// contradicts what the class implies is a cyclic periodicity.
#include "dravel/model/model.h"
#include "dravel/periodicity/periodicity.h"

namespace {

const dravel_session& session_of(const dravel_model& model) { return *model.session; }

double tolerance_of(const dravel_model& model) { return session_of(model).periodic_tolerance; }

// ---- Pair transformations, shared by faces and curves ----

struct pair_writer {
  // The writer owns nothing and is built on the spot, over the face links or the edge links. For
  // edges, the numbers x and y are curves, without their faces.
  const dravel_model& model;
  dravel_linked_pairs& links;

  // `carry` under (x, y), and its inverse under (y, x).
  vx_status append_both_ways(int x, int y, const dravel_transformation_ref& carry) {
    dravel_transformation inverse;
    // The inverse is found before either direction is stored, so a transformation that has none
    // leaves no half-written pair.
    if (dravel_transformation_fit_inverse(model, carry, inverse) != VX_OK) return VX_ERROR;
    append(x, y, carry);
    dravel_transformation_ref inverse_ref = dravel_ref_to(inverse);
    append(y, x, inverse_ref);
    return VX_OK;
  }

  // Takes both directions as given, which spares a second inversion when the caller already holds
  // them. It cannot fail; the status is there for use with VX_TRY.
  vx_status append_pair(int x, int y, const dravel_transformation_ref& to, const dravel_transformation_ref& back) {
    append(x, y, to);
    append(y, x, back);
    return VX_OK;
  }

  // The pair is ordered: `carry` maps x onto y. Both directions are needed in the table because
  // lookups do not invert.
  void append(int x, int y, const dravel_transformation_ref& carry) {
    links.pairs.set({x, y}, links.transformations.append(carry));
  }

  // A copy of the stored transformation: the list may grow while it is used.
  vx_status stored(int x, int y, dravel_transformation_ref& out, dravel_transformation& own) const {
    const dravel_transformation_ref* found = links.find(x, y);
    if (!found) return VX_ERROR;
    out = *found;
    // An own transformation is copied into `own` and `out` is pointed at that copy, so `own` has
    // to live as long as `out` is used. Other references are handed on as they are.
    if (out.is_own()) {
      own = out.own();
      out = dravel_ref_to(own);
    }
    return VX_OK;
  }

  // The new member `n` joins the members of `o`'s class, which `carry` maps onto it.
  vx_status join(const vx_int_array& members, int o, int n, const dravel_transformation_ref& to_new,
                 const dravel_transformation_ref& from_new) {
    for (const int m : members) {
      // Callers enter the new member into the class before they take the row, so it can be among
      // the members and must not be linked to itself.
      if (m == n) continue;
      if (m == o) {
        VX_TRY(append_pair(o, n, to_new, from_new));
        continue;
      }
      dravel_transformation_ref to_o;
      dravel_transformation own, composed;
      VX_TRY(stored(m, o, to_o, own));
      // The path goes from m to o and on to n. With a class of 1 and 2 and a new link from 2 to 3,
      // the pairs (2, 3) and (3, 2) are taken from the link, (1, 3) is composed from (1, 2) and
      // (2, 3), and (3, 1) is fitted as its inverse.
      if (dravel_transformation_compose(to_o, to_new, composed) != VX_OK) return VX_ERROR;
      VX_TRY(append_both_ways(m, n, dravel_ref_to(composed)));
    }
    return VX_OK;
  }

  // Every member of one class onto every member of the other, composed afresh through the link a -> b.
  vx_status cross(const vx_int_array& xs, const vx_int_array& ys, int a, int b,
                  const dravel_transformation_ref& carry) {
    for (const int x : xs) {
      for (const int y : ys) {
        // The full path is x to a, a to b, b to y, and a leg is left out when x is a or y is b.
        // For classes {1, 2} and {3, 4} linked by 2 to 3, the pair (1, 4) composes (1, 2), (2, 3)
        // and (3, 4), while (2, 3) is the link itself.
        dravel_transformation_ref current = carry;
        // These stay in scope until the pair is appended, because `current` may refer to `before`
        // or `after`. The copy in own_b can go earlier, since composing is its last use.
        dravel_transformation own, before, after;
        if (x != a) {
          dravel_transformation_ref to_a;
          VX_TRY(stored(x, a, to_a, own));
          if (dravel_transformation_compose(to_a, current, before) != VX_OK) return VX_ERROR;
          current = dravel_ref_to(before);
        }
        if (y != b) {
          dravel_transformation_ref from_b;
          dravel_transformation own_b;
          VX_TRY(stored(b, y, from_b, own_b));
          if (dravel_transformation_compose(current, from_b, after) != VX_OK) return VX_ERROR;
          current = dravel_ref_to(after);
        }
        VX_TRY(append_both_ways(x, y, current));
      }
    }
    return VX_OK;
  }

  // 0 when `carry` agrees with what the class holds for (a, b), 1 when not, VX_ERROR when that cannot be told.
  int disagrees(int a, int b, const dravel_transformation_ref& carry) const {
    dravel_transformation_ref held;
    dravel_transformation own;
    // A pair that the class does not hold cannot be compared, which is an error and not a
    // contradiction.
    if (stored(a, b, held, own) != VX_OK) return VX_ERROR;
    return dravel_transformations_differ(held, carry, tolerance_of(model));
  }
};

// The direction of a link seen from the member that has a class.
struct oriented_link {
  // One of the two references points at `inverse` in this same object, so the object has to stay
  // in place while they are used. That is why orient fills one given by the caller.
  dravel_transformation_ref to_new, from_new;
  dravel_transformation inverse;
};

vx_status orient(const dravel_model& model, bool classed_is_a, const dravel_transformation_ref& carry,
                 oriented_link& link) {
  if (dravel_transformation_fit_inverse(model, carry, link.inverse) != VX_OK) return VX_ERROR;
  // `carry` maps a onto b. When a has the class, that is already the way to the new member; when b
  // has it, `carry` leads from the new member and the inverse leads to it.
  link.to_new = classed_is_a ? carry : dravel_ref_to(link.inverse);
  link.from_new = classed_is_a ? dravel_ref_to(link.inverse) : carry;
  return VX_OK;
}

// Moves every key of row `lost` to row `kept`, in row order.
template <class Second>
void move_row(vx_hash2<int, Second>& table, int lost, int kept) {
  // The row is copied because the loop takes keys out of it. `lost` and `kept` must differ: with
  // equal rows, each key would be inserted and then removed, leaving the row empty.
  const vx_vector<Second> moved = table.row(lost).copy();
  for (const Second key : moved) {
    table.insert(kept, key);
    table.remove(lost, key);
  }
}

// ---- Faces ----

vx_status merge_face_classes(dravel_model& model, int a, int b, int class_a, int class_b,
                             const dravel_transformation_ref& carry) {
  dravel_periodicity& periodicity = *model.periodicity;
  pair_writer writer{model, periodicity.face_links};
  // The pairs are completed while the two classes still have separate rows; once those are joined,
  // nothing tells which member needs which path.
  VX_TRY(writer.cross(periodicity.face_class_members.row(class_a).copy(),
                      periodicity.face_class_members.row(class_b).copy(), a, b, carry));
  // The smaller number survives: merging 5 and 2 moves the faces of 5 into 2. The class counter
  // does not go down, so 5 is not handed out again until the links are freed.
  const int kept = std::min(class_a, class_b), lost = std::max(class_a, class_b);
  // The labels are changed first, since this loop reads the row that move_row then empties.
  for (const int face : periodicity.face_class_members.row(lost)) periodicity.face_class_of.set(face, kept);
  move_row(periodicity.face_class_members, lost, kept);
  return VX_OK;
}

// ---- Curves ----

const dravel_curve* curve_at(const dravel_model& model, int slot) {
  // Slots count from 1 and the last one equals the size. A slot outside that range, including 0,
  // gives null instead of reaching curve_of.
  return slot >= 1 && slot <= model.global_curves.size() ? model.curve_of(slot) : nullptr;
}

// +1 when the curve runs as the curve that stands for its edge, -1 when not.
int orientation_to_representative(const dravel_model& model, int slot) {
  const int representative = model.global_curves.id(slot);
  const dravel_curve *curve = curve_at(model, slot), *standing = curve_at(model, representative);
  // A curve that represents itself, or one that cannot be looked up, counts as running the same
  // way.
  if (representative == slot || !curve || !standing) return 1;
  return dravel_curves_same_orientation(*curve, *standing);
}

int sign_in_class(const dravel_periodicity& periodicity, int class_id, dravel_edge_member member) {
  // The sign is part of the stored key, so both values are tried. The sign carried by `member` is
  // ignored, and 0 means that the curve with this face is not in the class.
  for (const int sign : {1, -1}) {
    if (periodicity.edge_class_members.contains(class_id, {member.curve, member.face, sign})) return sign;
  }
  return 0;
}

void enter_member(dravel_periodicity& periodicity, int class_id, dravel_edge_member member) {
  // These three tables describe the same membership and have to change together. A curve can
  // belong to several edge classes through different faces, which is why curve_classes holds a row
  // for each curve.
  periodicity.entity_class_of.set({member.curve, member.face}, class_id);
  periodicity.edge_class_members.insert(class_id, {member.curve, member.face, member.sign});
  periodicity.curve_classes.insert(member.curve, class_id);
}

void enter_curve(dravel_periodicity& periodicity, int curve_class, int curve) {
  // In contrast to its edge classes, a curve has one curve class here, and the stored
  // transformations run between the curves of such a class.
  periodicity.curve_class_of.set(curve, curve_class);
  periodicity.edge_class_curves.insert(curve_class, curve);
}

vx_status new_edge_class(dravel_model& model, dravel_edge_member a, dravel_edge_member b,
                         const dravel_transformation_ref& carry) {
  dravel_periodicity& periodicity = *model.periodicity;
  // Raising the counter first makes 1 the lowest number, as 0 stands for no class. The same number
  // names the edge class and the curve class opened with it, but later merges can make the two
  // differ.
  const int class_id = ++periodicity.edge_class_count;
  // The first member sets the direction of the class, and the sign of the other is relative to it.
  // A sign other than 1 is stored as -1, so that sign_in_class can find it.
  a.sign = 1;
  b.sign = b.sign == 1 ? 1 : -1;
  for (const dravel_edge_member& member : {a, b}) {
    enter_member(periodicity, class_id, member);
    enter_curve(periodicity, class_id, member.curve);
  }
  return pair_writer{model, periodicity.edge_links}.append_both_ways(a.curve, b.curve, carry);
}

vx_status join_edge_class(dravel_model& model, dravel_edge_member a, dravel_edge_member b, int class_a, int sign,
                          const dravel_transformation_ref& carry) {
  dravel_periodicity& periodicity = *model.periodicity;
  const bool classed_is_a = class_a != 0;
  const dravel_edge_member o = classed_is_a ? a : b;
  dravel_edge_member n = classed_is_a ? b : a;
  // The caller comes here when exactly one of the two has a class, so a class_a of 0 means that
  // the class is b's.
  const int class_id = classed_is_a ? class_a : periodicity.entity_class_of.get({b.curve, b.face});
  const int o_sign = sign_in_class(periodicity, class_id, o);
  const int curve_class = periodicity.curve_class_of.get(o.curve);
  if (o_sign == 0 || curve_class == 0) return VX_ERROR;
  // The link's sign is relative to o, while stored signs are relative to the class. If o is stored
  // with -1 and the link has -1, the new member gets 1.
  n.sign = sign * o_sign;
  enter_member(periodicity, class_id, n);
  enter_curve(periodicity, curve_class, n.curve);

  oriented_link link;
  VX_TRY(orient(model, classed_is_a, carry, link));
  // The transformations follow the curve class, not the edge class. The copied row already
  // contains the new curve, which join skips.
  return pair_writer{model, periodicity.edge_links}.join(periodicity.edge_class_curves.row(curve_class).copy(), o.curve,
                                                         n.curve, link.to_new, link.from_new);
}

void relabel_members(dravel_periodicity& periodicity, int lost, int kept, bool flip) {
  // Copied because the loop removes members from the row it walks. The two classes must differ,
  // which holds since equal ones are settled before a merge.
  const vx_vector<vx_triple> moved = periodicity.edge_class_members.row(lost).copy();
  for (const vx_triple member : moved) {
    periodicity.edge_class_members.remove(lost, member);
    // Turning the sign of the whole lost class keeps the relations inside it, as two members that
    // agreed still agree.
    periodicity.edge_class_members.insert(kept, {member.a, member.b, flip ? -member.c : member.c});
    periodicity.entity_class_of.set({member.a, member.b}, kept);
    periodicity.curve_classes.remove(member.a, lost);
    periodicity.curve_classes.insert(member.a, kept);
  }
}

vx_status merge_edge_classes(dravel_model& model, dravel_edge_member a, dravel_edge_member b, int sign, int class_a,
                             int class_b, const dravel_transformation_ref& carry) {
  dravel_periodicity& periodicity = *model.periodicity;
  const int curves_a = periodicity.curve_class_of.get(a.curve), curves_b = periodicity.curve_class_of.get(b.curve);
  pair_writer writer{model, periodicity.edge_links};
  VX_TRY(writer.cross(periodicity.edge_class_curves.row(curves_a).copy(),
                      periodicity.edge_class_curves.row(curves_b).copy(), a.curve, b.curve, carry));

  // The signs within the classes imply a relation between a and b, and it must equal the link's
  // sign. With a and b both stored as 1 and a link of -1, the product 1 differs, so one class is
  // turned. This is worked out before relabelling, while both classes can still be searched.
  const bool flip = sign_in_class(periodicity, class_a, a) * sign_in_class(periodicity, class_b, b) != sign;
  // Two edge classes can share one curve class. There is then no row to move, and move_row would
  // empty the shared one.
  if (curves_a != curves_b) {
    const int kept = std::min(curves_a, curves_b), lost = std::max(curves_a, curves_b);
    for (const int curve : periodicity.edge_class_curves.row(lost)) periodicity.curve_class_of.set(curve, kept);
    move_row(periodicity.edge_class_curves, lost, kept);
  }
  relabel_members(periodicity, std::max(class_a, class_b), std::min(class_a, class_b), flip);
  return VX_OK;
}

}  // namespace

vx_status dravel_periodicity_link_faces(dravel_model& model, int a, int b, const dravel_transformation_ref& carry) {
  if (!model.periodicity) return VX_ERROR;
  dravel_periodicity& periodicity = *model.periodicity;
  const int class_a = periodicity.face_class_of.get(a), class_b = periodicity.face_class_of.get(b);
  pair_writer writer{model, periodicity.face_links};
  // Four cases follow: neither face has a class and a new one is opened, both are in the same one
  // and the link is compared with it, both have different ones that are merged, or one face joins
  // the other's class.
  if (class_a == 0 && class_b == 0) {
    const int class_id = ++periodicity.face_class_count;
    for (const int face : {a, b}) {
      periodicity.face_class_of.set(face, class_id);
      periodicity.face_class_members.insert(class_id, face);
    }
    return writer.append_both_ways(a, b, carry);
  }
  // At least one class is not 0 here, so equal numbers mean a real common class. The link then
  // adds nothing: it agrees within the tolerance or it is refused. A comparison that fails returns
  // an error without the message.
  if (class_a == class_b) {
    const int differs = writer.disagrees(a, b, carry);
    if (differs == 1) dravel_info(model, dravel_announcement_verbosity, "cyclic face periodicity : not allowed\n");
    return differs == 0 ? VX_OK : VX_ERROR;
  }
  if (class_a != 0 && class_b != 0) return merge_face_classes(model, a, b, class_a, class_b, carry);

  const bool classed_is_a = class_a != 0;
  const int o = classed_is_a ? a : b, n = classed_is_a ? b : a, class_id = classed_is_a ? class_a : class_b;
  // The new face is entered before its pairs are built, and join passes over it.
  periodicity.face_class_of.set(n, class_id);
  periodicity.face_class_members.insert(class_id, n);
  oriented_link link;
  VX_TRY(orient(model, classed_is_a, carry, link));
  return writer.join(periodicity.face_class_members.row(class_id).copy(), o, n, link.to_new, link.from_new);
}

vx_status dravel_periodicity_link_edges(dravel_model& model, dravel_edge_member a, dravel_edge_member b,
                                        const dravel_transformation_ref& carry, int sign, bool check_orientation) {
  if (!model.periodicity) return VX_ERROR;
  dravel_periodicity& periodicity = *model.periodicity;
  if (check_orientation) {
    if (!curve_at(model, a.curve) || !curve_at(model, b.curve)) return VX_ERROR;
    // Corrects the sign for curves that run against the curve standing for their edge. If a does
    // and b does not, a sign of 1 becomes -1; if both do, it is unchanged.
    sign *= orientation_to_representative(model, a.curve) * orientation_to_representative(model, b.curve);
  }
  const int class_a = periodicity.entity_class_of.get({a.curve, a.face});
  const int class_b = periodicity.entity_class_of.get({b.curve, b.face});
  // new_edge_class takes the sign from the member, while the join and merge cases receive it as an
  // argument.
  b.sign = sign;
  if (class_a == 0 && class_b == 0) return new_edge_class(model, a, b, carry);
  if (class_a == class_b) {
    const int differs = pair_writer{model, periodicity.edge_links}.disagrees(a.curve, b.curve, carry);
    if (differs != 1) return differs == 0 ? VX_OK : VX_ERROR;
    // During recovery a contradicting link is tolerated: the class keeps the transformation it had
    // and the new one is dropped.
    if (periodicity.recovering) {
      dravel_info(model, 5, "warning, may have a cyclic periodicity\n");
      return VX_OK;
    }
    dravel_info(model, dravel_announcement_verbosity, "cyclic edge periodicity : not allowed\n");
    return VX_ERROR;
  }
  if (class_a != 0 && class_b != 0) return merge_edge_classes(model, a, b, sign, class_a, class_b, carry);
  return join_edge_class(model, a, b, class_a, sign, carry);
}

vx_status dravel_periodicity_relink_edge_class(dravel_model& model, int class_id, const vx_int_map& curve_map) {
  if (!model.periodicity) return VX_ERROR;
  dravel_periodicity& periodicity = *model.periodicity;
  // class_id is looked up as a curve class, and the edge classes that its curves take part in are
  // gathered from there. They are collected in a set before the first new link, because linking
  // changes the tables read here and several curves can lead to the same class.
  vx_int_set met;
  for (const int curve : periodicity.edge_class_curves.row(class_id)) {
    for (const int each : periodicity.curve_classes.row(curve)) met.insert(each);
  }
  const auto replaced = [&](int curve, int& out) {
    // The map is searched by the global id of the curve, not by its slot. `out` is written only on
    // success, and an image that is not in the map ends the relinking with an error.
    const int* found = curve_map.find(model.global_curves.id(curve));
    if (found) out = *found;
    return found != nullptr;
  };
  for (const int each : met) {
    // The copy keeps the loop steady while new links add members and merge classes. A class that
    // has been merged away by then has an empty row and is skipped, which also keeps front()
    // valid.
    const vx_vector<vx_triple> members = periodicity.edge_class_members.row(each).copy();
    if (members.empty()) continue;
    const vx_triple first = members.front();
    int first_image;
    if (!replaced(first.a, first_image)) return VX_ERROR;
    // The image of the first member serves as the hub: a class of four members is rebuilt by three
    // links, and the linking fills in the other pairs.
    for (size_t k = 1; k < members.size(); ++k) {
      const vx_triple member = members[k];
      // Declared inside the loop so that both outlive the call below, where `carry` may refer to
      // one of them.
      dravel_transformation identity, own;
      dravel_transformation_ref carry;
      // Two faces through which one curve was linked: the curve is its own image.
      if (member.a == first.a) {
        dravel_transformation_set_identity(identity);
        carry = dravel_ref_to(identity);
      } else if (pair_writer{model, periodicity.edge_links}.stored(first.a, member.a, carry, own) != VX_OK) {
        return VX_ERROR;
      }
      int image;
      if (!replaced(member.a, image)) return VX_ERROR;
      // The product gives the sign between the two members: stored signs of -1 and -1 make 1. The
      // orientation check is off because these signs are taken from the class as they stand.
      if (dravel_periodicity_link_edges(model, {first_image, first.b}, {image, member.b}, carry, first.c * member.c,
                                        false) != VX_OK) {
        return VX_NO_MEMORY;
      }
    }
  }
  return VX_OK;
}

// The tables and the counters are reset together. Numbering starts at 1 again, so a row left
// behind would mix with the next class of the same number.
void dravel_periodicity_free_links(dravel_periodicity& periodicity) {
  periodicity.entity_class_of.clear();
  periodicity.edge_class_members.clear();
  periodicity.curve_class_of.clear();
  periodicity.edge_class_curves.clear();
  periodicity.curve_classes.clear();
  periodicity.edge_links.clear();
  periodicity.face_class_of.clear();
  periodicity.face_class_members.clear();
  periodicity.face_links.clear();
  periodicity.edge_class_count = periodicity.face_class_count = 0;
}
