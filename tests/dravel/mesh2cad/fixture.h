// A preprocessing session on an input mesh, for tests that call the stages of the road to a CAD one by one.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <string>

#include "dravel/mesh2cad/mesh2cad.h"
#include "input_meshes.h"
#include "util/handles.h"
#include "vornix/context.h"

// Runs the stages from an input mesh towards a CAD on one context and session, and keeps each
// message the session sends so that a test can search them. A test calls import or classify first,
// since the accessors below read the structure of the road made there. A later import replaces
// mesh and road, while session settings and messages heard carry over unless the test resets them.
class Mesh2cadTest : public testing::Test {
 protected:
  struct heard {
    int number;
    std::string text;
    std::vector<int> integers;
  };

  Mesh2cadTest() {
    session.on_message = {record, this};
    session.verbosity = 20;
  }

  static vornix_status record(vornix_message* message, void* data) {
    int32_t number = 0, count = 0;
    const char* text = nullptr;
    const int32_t* integers = nullptr;
    vornix_message_get_number(message, &number);
    vornix_message_get_text(message, &text);
    vornix_message_get_integer_data(message, &integers, &count);
    auto& self = *static_cast<Mesh2cadTest*>(data);
    const std::lock_guard lock(self.lock);
    // Text and integers are copied, so an entry stays valid after the callback returns; a count of
    // 0 gives an empty list.
    self.messages.push_back({number, text, {integers, integers + count}});
    return VORNIX_OK;
  }

  bool logged(const std::string& part) const {
    for (const heard& m : messages) {
      if (m.text.find(part) != std::string::npos) return true;
    }
    return false;
  }
  std::vector<heard> numbered(int number) const {
    std::vector<heard> found;
    for (const heard& m : messages) {
      if (m.number == number) found.push_back(m);
    }
    return found;
  }

  // Imports the mesh into a new context.
  vx_status import(const input_mesh& described) {
    mesh.reset(described.make(context.get()));
    session.input_mesh = mesh.get();
    road = dravel_mesh2cad_new(mesh.get(), session);
    return dravel_mesh2cad_import_mesh(*road);
  }

  // Imports and classifies.
  vx_status classify(const input_mesh& described) {
    VX_TRY(import(described));
    return dravel_mesh2cad_create_classes(*road);
  }

  dravel_mesh2cad_mesh& structure() { return *road->structure; }
  // Dereferences the owner class, so the face must already have one.
  dravel_mesh2cad_class& class_of(int face) { return *structure().face(face).owner_class; }
  bool is_corner(int vertex) {
    return structure().vertex(vertex).flags.any(dravel_mesh2cad_vertex_flag::corner);
  }

  // Declaration order matters: session is built from context, and members are destroyed in
  // reverse, road before mesh and mesh before context.
  vx_owned<vornix_context> context{vornix_context_new()};
  dravel_session session{context.get()};
  vx_owned<vornix_mesh> mesh;
  vx_unique<dravel_mesh2cad> road;
  std::mutex lock;
  std::vector<heard> messages;
};
