// Launching a client through the Battle.net link.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "command_fixture.hpp"
#include "discovery/launch.hpp"
#include "records/record.hpp"
#include "test_env.hpp"
#include "xdg_open_stub.hpp"

namespace corvanthe {
namespace {

namespace fs = std::filesystem;
using testing::make_temp_dir;
using testing::ScopedEnv;
using testing::write_text;

WowClient client_of(Flavor flavor, std::string flavor_dir, std::string path = "/nowhere/_x_") {
  WowClient client;
  client.flavor = flavor;
  client.flavor_dir = std::move(flavor_dir);
  client.path = std::move(path);
  client.name = "Test Client";
  return client;
}

TEST(ProductCode, ByFolderThenByFlavor) {
  struct Case {
    Flavor flavor;
    const char* folder;
    const char* code;
  };
  const std::vector<Case> cases = {
      {Flavor::Retail, "_retail_", "WoW"},
      {Flavor::Classic, "_classic_", "WoWC"},
      {Flavor::ClassicEra, "_classic_era_", "wow_classic_era"},
      {Flavor::ClassicAnniversary, "_anniversary_", "wow_anniversary"},
      {Flavor::Forever, "_forever_", "wow_forever"},
      {Flavor::RetailPtr, "_ptr_", "wowt"},
      {Flavor::RetailBeta, "_beta_", "wow_beta"},
      {Flavor::ClassicPtr, "_classic_ptr_", "wow_classic_ptr"},
      {Flavor::Unknown, "_my_test_", "WoW"},
      // Two folder names decide whatever the flavour says.
      {Flavor::ClassicPtr, "_classic_beta_", "wow_classic_beta"},
      {Flavor::Retail, "_Classic_Era_PTR_", "wow_classic_era_ptr"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(battlenet_product_code(client_of(c.flavor, c.folder)), c.code) << c.folder;
  }
}

TEST(ProductCode, ForeverReadsTheBuildInfo) {
  const fs::path dir = make_temp_dir("cv-forever");
  const fs::path product = dir / "World of Warcraft" / "_forever_";
  fs::create_directories(product);
  const auto code_with = [&](const std::string& build_info) {
    write_text(dir / "World of Warcraft" / ".build.info", build_info);
    return battlenet_product_code(client_of(Flavor::Forever, "_forever_", product.string()));
  };
  EXPECT_EQ(code_with("Branch!STRING:0|Product!STRING:0|Version!STRING:0\n"
                      "us|wow_classic_era|1.15\n"
                      "us| WoW_Forever_HC |1.60.0\n"
                      "us|wow_forever|1.60.0\n"),
            "WoW_Forever_HC");
  EXPECT_EQ(code_with("Product!STRING:0\nwow\nwow_classic\n"), "wow_forever");
  EXPECT_EQ(code_with("Branch!STRING:0\nwow_forever\n"), "wow_forever");
  // Only letters, digits and `_` go into the link; anything else falls back to the fixed code.
  EXPECT_EQ(code_with("Product!STRING:0\nwow_forever&x=1\n"), "wow_forever");
  EXPECT_EQ(code_with("Product!STRING:0\nforever/../../x\n"), "wow_forever");
  fs::remove(dir / "World of Warcraft" / ".build.info");
  EXPECT_EQ(battlenet_product_code(client_of(Flavor::Forever, "_forever_", product.string())), "wow_forever");
  EXPECT_EQ(battlenet_product_code(client_of(Flavor::Forever, "_forever_", "/")), "wow_forever");
  fs::remove_all(dir);
}

using LaunchCommandTest = testing::CommandTest;

TEST_F(LaunchCommandTest, OpensOneBattleNetLink) {
  testing::XdgOpenStub stub(root());
  ScopedEnv path("PATH", stub.path_with_stub());
  const Json client = {{"id", "/w/_retail_/Interface/AddOns"}, {"name", "Retail: Midnight"}, {"flavor", "retail"},
                       {"flavorDir", "_retail_"}, {"path", "/w/_retail_"}, {"addonsPath", "/w/_retail_/Interface/AddOns"},
                       {"manual", false}};
  auto answer = call("launch_wow_client", Json{{"client", client}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, "Opening Battle.net for Retail: Midnight...");
  EXPECT_EQ(stub.wait_for_call(), std::vector<std::string>{"battlenet://WoW"});

  // The whole record is required.
  Json partial = client;
  partial.erase("manual");
  auto refused = call("launch_wow_client", Json{{"client", partial}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "invalid args `client` for command `launch_wow_client`: missing field `manual`");
}

TEST_F(LaunchCommandTest, NoOpenerIsAFailure) {
  const fs::path empty = root() / "empty-bin";
  fs::create_directories(empty);
  ScopedEnv path("PATH", empty.string());
  auto answer = launch_wow_client(client_of(Flavor::Retail, "_retail_"));
  ASSERT_FALSE(answer);
  EXPECT_TRUE(answer.error().starts_with("Failed launching Battle.net URI: ")) << answer.error();
}

}  // namespace
}  // namespace corvanthe
