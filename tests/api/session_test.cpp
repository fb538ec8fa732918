/*
 * Exercises a session without meshing anything: which inputs it accepts, which size source stays
 * in force, what outlives it, and where its messages and banner go. The session tests drive
 * host.session and then look at the stored inputs or at host.messages, the inbox that collects
 * what reaches the context. Tests that end the session by hand do so while the context is still
 * alive.
 */
#include "api/session.h"

#include "api/banner.h"
#include "api/host.h"
#include "api/messages.h"
#include "util/message.h"

namespace {

// Reads the size through data, so data must point to a live double whenever a map or callback made
// with it is evaluated.
vornix_status constant_size(int32_t, const double*, double* size, void* data) {
  *size = *static_cast<double*>(data);
  return VORNIX_OK;
}

vornix_sizemap* new_size_map(api_host& host, int type, void* data = nullptr) {
  return vornix_sizemap_new(host.context.get(), type, reinterpret_cast<vornix_sizemap_fn>(constant_size), data);
}

// The triangle count decides whether a session takes this mesh: 0 is refused, 1 is accepted.
vornix_mesh* new_mesh(api_host& host, int triangles) {
  vornix_mesh* mesh = vornix_mesh_new_in_memory(host.context.get());
  vornix_mesh_set_vertex_count(mesh, 3);
  vornix_mesh_set_triangle_count(mesh, triangles);
  return mesh;
}

// A second input is refused, and said to be: a session meshes one model.
TEST(Session, TakesEachInputOnce) {
  api_host host;
  // Matches the text as well as the number, because refusals of a CAD and of a mesh share one
  // number.
  const auto refusals = [&](const char* kind) {
    int count = 0;
    for (const inbox::entry& m : host.messages.numbered(-3001070)) {
      count += m.text.find(std::string("the session has ") + kind + " already, and takes its input once") !=
               std::string::npos;
    }
    return count;
  };
  vornix_cad* cad = vornix_cad_new(host.context.get());
  vornix_dcad* dcad = vornix_dcad_new(cad);
  // A dcad brings its CAD along, so this call fills the CAD slot and the set_cad that follows is
  // refused.
  EXPECT_EQ(vornix_kelvra_data_set_dcad(host.session, dcad), VORNIX_OK);
  EXPECT_EQ(vornix_kelvra_set_cad(host.session, cad), VORNIX_ERROR);
  EXPECT_EQ(refusals("a CAD"), 1);

  vornix_kelvra_session* other = vornix_kelvra_session_new(host.context.get());
  EXPECT_EQ(vornix_kelvra_set_cad(other, nullptr), VORNIX_ERROR);
  EXPECT_EQ(vornix_kelvra_set_cad(other, cad), VORNIX_OK);
  EXPECT_EQ(vornix_kelvra_set_cad(other, cad), VORNIX_ERROR);
  EXPECT_EQ(vornix_kelvra_set_dcad(other, dcad), VORNIX_ERROR);

  // An empty mesh is refused under another number and leaves the slot free, so the next mesh is
  // still accepted.
  EXPECT_EQ(vornix_kelvra_set_mesh(host.session, new_mesh(host, 0)), VORNIX_ERROR);
  EXPECT_EQ(host.messages.numbered(-3002210).size(), 1u);
  EXPECT_EQ(vornix_kelvra_set_mesh(host.session, new_mesh(host, 1)), VORNIX_OK);
  EXPECT_EQ(vornix_kelvra_set_mesh(host.session, new_mesh(host, 1)), VORNIX_ERROR);
  EXPECT_EQ(refusals("an input mesh"), 1);
  EXPECT_EQ(refusals("a CAD"), 3);  // the other session's too, on the same context
  // Three CAD refusals and one mesh refusal. The null CAD above failed too, but not under this
  // number.
  EXPECT_EQ(host.messages.numbered(-3001070).size(), 4u);
}

TEST(Session, TheLaterSizeSourceWinsAndApproximationsExcludeEachOther) {
  api_host host;
  const kelvra_inputs& inputs = host.session->host;
  double first = 1, second = 2;
  vornix_kelvra_set_sizemap_iso_cad_face(host.session, constant_size, &first);
  vornix_kelvra_set_sizemap(host.session, new_size_map(host, VORNIX_SIZEMAP_FACE_SIZE, &second));
  // A map and a callback of the same kind compete for one slot, and the last one set supplies the
  // data pointer. Going back to a callback must also clear the stored map.
  EXPECT_EQ(inputs.size_callbacks.face_size.data, &second);
  vornix_kelvra_set_sizemap_iso_cad_face(host.session, constant_size, &first);
  EXPECT_EQ(inputs.size_callbacks.face_size.data, &first);
  EXPECT_EQ(inputs.size_maps[VORNIX_SIZEMAP_FACE_SIZE], nullptr);

  // Its function takes a tag: the mesher must not call it with a face and a uv.
  EXPECT_EQ(vornix_kelvra_set_sizemap(host.session, new_size_map(host, VORNIX_SIZEMAP_SURFACE_TAG_SIZE)), VORNIX_OK);
  EXPECT_FALSE(inputs.size_callbacks.face_tag_size);

  // Accepted first, so the types in the loop are tried with an approximation already in place.
  EXPECT_EQ(vornix_kelvra_set_sizemap(host.session, new_size_map(host, VORNIX_SIZEMAP_FACE_APPROXIMATION)), VORNIX_OK);
  for (const int type : {20, 0, 19, 21, -1}) {
    EXPECT_EQ(vornix_kelvra_set_sizemap(host.session, new_size_map(host, type)), VORNIX_ERROR) << type;
  }
}

TEST(Session, LeavesTheHostsObjectsAlive) {
  api_host host;
  bool released = false;
  // The flag travels as the map's data for the delete function to set. constant_size would misread
  // it as a double, but no size is asked for here.
  vornix_sizemap* map = new_size_map(host, VORNIX_SIZEMAP_FACE_SIZE, &released);
  vornix_sizemap_set_delete_function(map, [](void* flag) { *static_cast<bool*>(flag) = true; });
  vornix_mesh* mesh = new_mesh(host, 1);
  vornix_kelvra_set_mesh(host.session, mesh);
  vornix_kelvra_set_sizemap(host.session, map);

  vornix_kelvra_session_delete(host.session);
  int32_t count = 0;
  vornix_mesh_get_triangle_count(mesh, &count);
  EXPECT_EQ(count, 1);
  EXPECT_FALSE(released);
  // The map belongs to the context: ending the session leaves it alone, and its delete function
  // runs only now.
  host.context.reset();
  EXPECT_TRUE(released);
}

TEST(Session, ANullCallbackRestoresTheContexts) {
  api_host host;
  inbox own;
  vornix_kelvra_set_message_callback(host.session, inbox::receive, &own);
  // The percent sign sits in an argument, so the formatted text must not serve as a format again
  // on its way to the callback.
  kelvra_say(*host.session, "%s", "100% first");
  vornix_kelvra_set_message_callback(host.session, nullptr, &own);
  kelvra_say(*host.session, "second");
  EXPECT_TRUE(own.heard("100% first") && !own.heard("second"));
  EXPECT_TRUE(host.messages.heard("second") && !host.messages.heard("first"));
}

TEST(Messages, AreNumberedByTheirCode) {
  // The number is the remainder of the code by 1000000, moved 3000000 away from zero on its own
  // side: 9001 gives 3009001 and -1000001 gives -3000001. A remainder of 0 has no sign, so
  // -1000000 gives 3000000.
  const std::pair<int, int> cases[] = {{0, 3000000},   {9001, 3009001},     {1000000, 3000000},
                                       {-1, -3000001}, {-1000000, 3000000}, {-1000001, -3000001}};
  for (const auto& [code, number] : cases) EXPECT_EQ(vx_message_number(code), number) << code;
}

TEST(Messages, OfPreprocessingAreLoggedUnderTheirCode) {
  // Declared before the host, so the directory outlives the session that logs into it.
  const scratch_directory directory;
  api_host host({{"debug", "yes"}, {"debug_directory", directory.path.c_str()}});
  dravel_session& engine = *host.session->dravel;
  dravel_session_set_param(engine, "debug_directory", directory.path);
  engine.on_message = {};
  const int32_t id = 7;
  dravel_report(engine, -2212, {&id, 1}, {}, "face %ld\n", id);
  dravel_error(engine, "failed\n");
  dravel_info(engine, 101, "too detailed\n");

  // The file keeps the engine's own codes, while the host receives -2212 as -3002212 and the plain
  // error as -1. The info message is absent from the file.
  EXPECT_EQ(directory.read("draveldbg.txt"), "draveldbg : -2212 - face 7\ndraveldbg : -1 - failed\n");
  ASSERT_EQ(host.messages.numbered(-3002212).size(), 1u);
  EXPECT_EQ(host.messages.numbered(-3002212)[0].integers, std::vector{7});
  EXPECT_EQ(host.messages.numbered(-1).size(), 1u);
}

TEST(Banner, OpensAndClosesASessionUnlessSilenced) {
  api_host host;
  EXPECT_TRUE(host.messages.heard("\n    " + std::string(47, '=') + "\n    VX-Kelvra -- Vornix 2025"));
  EXPECT_TRUE(host.messages.heard(vornix_core_get_version_string()));
  vornix_kelvra_session_delete(host.session);
  EXPECT_TRUE(host.messages.heard("END OF SESSION - VX-Kelvra ("));

  // The inbox still holds the first session's banner, which would spoil the check for silence.
  host.messages.entries.clear();
  vornix_context_set_banner(host.context.get(), VORNIX_BANNER_OFF);
  vornix_kelvra_session_delete(vornix_kelvra_session_new(host.context.get()));
  EXPECT_TRUE(host.messages.entries.empty());
}

TEST(Banner, CentresWhatFitsAndIsBounded) {
  // length covers the whole line, as "P -- " takes 5 characters. The indents agree with centring
  // in 84 columns: (84 - 80) / 2 = 2, (84 - 83) / 2 = 0 in whole numbers, and 90 does not fit and
  // starts at the margin.
  for (const auto& [length, indent] : {std::pair{80, 2}, {83, 0}, {90, 0}}) {
    const std::string version(length - 5, 'v');
    const vx_string text = kelvra_banner_end_text({.product = "P", .version = version});
    EXPECT_NE(text.find("\n" + std::string(indent, ' ') + "P -- v"), vx_string::npos) << length;
    EXPECT_NE(text.find("END OF SESSION - P\n"), vx_string::npos);
  }
  EXPECT_EQ(kelvra_banner_begin_text({.product = std::string(2000, 'p')}).size(), 1023u);
}

}  // namespace
