#pragma once
// A temporary home with the program's store opened in it and one retail client whose install
// folder exists, for the tests of snapshots' restore and of saved variables.
#include <filesystem>

#include "records/client.hpp"
#include "store/store.hpp"
#include "test_env.hpp"

namespace corvanthe::testing {

class RetailClientTest : public TempHomeTest {
 protected:
  void SetUp() override {
    TempHomeTest::SetUp();
    store_ = *open_store_at(config_dir());
    client_.flavor_dir = "_retail_";
    client_.path = (root() / "game").string();
    fs::create_directories(client_.path);
  }

  Store store_;
  WowClient client_;
};

}  // namespace corvanthe::testing
