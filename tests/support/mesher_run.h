// Runs a model through the public interface, as a host does.
//
//   mesher_run run("torus");  // or: mesher_run run; run.model.disc({}, 1);
//   ASSERT_EQ(run.compute({{"max_size", "0.2"}}), VORNIX_OK) << run.log();
//   EXPECT_TRUE(is_sound_solid(run.report(), 0));
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "models/builtin_models.h"
#include "support/mesh_check.h"
#include "util/handles.h"
#include "vornix/kelvra.h"

// Pairs of name and value.
using mesher_options = std::vector<std::pair<const char*, std::string>>;

struct recorded_message {
  int number = 0;
  std::string text;
  std::vector<int> integers;
  std::vector<double> reals;
};

class mesher_run {
 public:
  // An open session without banner, and an empty model or the built-in one of that name.
  mesher_run();
  explicit mesher_run(std::string_view builtin_name);
  ~mesher_run();

  vornix_context* context() const { return context_.get(); }
  vornix_kelvra_session* session() const { return session_; }

  // A refused option fails the test.
  void set(const mesher_options& options);
  // Creates the DCAD of the model, which then becomes the input. Call it before the first compute.
  vornix_dcad* dcad();
  // Makes a surface mesh the input in place of the model; the caller keeps it alive. Call it before the first compute.
  vornix_status set_mesh(vornix_mesh* mesh);
  // Sets the options, gives the session the model the first time, and meshes.
  vornix_status compute(const mesher_options& options = {});

  // The result, or null.
  vornix_mesh* mesh() const;
  mesh_snapshot snapshot() const { return read_mesh(mesh()); }
  mesh_report report() const { return measure(mesh()); }

  const std::vector<recorded_message>& messages() const { return messages_; }
  // Those with that number, as the host sees it: 3008001, -3002210.
  std::vector<recorded_message> messages(int number) const;
  // All the texts but progress.
  std::string log() const;
  bool logged(std::string_view text) const { return log().find(text) != std::string::npos; }

 private:
  static vornix_status record(vornix_message* message, void* run);

  std::mutex messages_lock_;
  std::vector<recorded_message> messages_;
  vx_owned<vornix_context> context_{vornix_context_new()};
  vornix_kelvra_session* session_ = nullptr;
  vornix_dcad* dcad_ = nullptr;
  bool has_input_ = false;

 public:
  example::cad_builder model{context()};
};
