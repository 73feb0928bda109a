// The rasteriser WebKit is given, by the GL renderer the window system offers.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/rasterizer.hpp"

namespace corvanthe {
namespace {

// For each driver name this checks the plain yes/no test and the choice built on it, so the two
// cannot drift apart. Matching ignores letter case and finds a name inside a longer string: the
// zink entry counts as software because llvmpipe is the device beneath it. The word LLVM alone
// must not match, since the Radeon string carries "LLVM 15.0.7" and is hardware.
TEST(Rasterizer, OnlySoftwareRenderersTakeTheCpuRasterizer) {
  struct Case {
    const char* renderer;
    bool software;
  };
  const std::vector<Case> cases = {
      {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
      {"softpipe", true},
      {"Software Rasterizer", true},
      {"Mesa swrast", true},
      {"LLVMPIPE (LLVM 17.0.6, 128 bits)", true},
      {"zink Vulkan 1.3(llvmpipe (LLVM 15.0.6, 256 bits) (MESA_LLVMPIPE))", true},
      // Mesa's driver names, as EGL tells them without a context.
      {"kms_swrast", true},
      {"iris", false},
      {"radeonsi", false},
      {"nouveau", false},
      {"virtio_gpu", false},
      // Hardware, including drivers that compile their shaders with LLVM.
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
      {"AMD Radeon RX 6800 XT (navi21, LLVM 15.0.7, DRM 3.54, 6.5.0)", false},
      {"NVIDIA GeForce RTX 3080/PCIe/SSE2", false},
      {"NV167", false},
      {"Apple M1 (G13G B1)", false},
      {"virgl (Intel(R) Iris(R) Xe Graphics)", false},
      {"Mali-G52 (Panfrost)", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.renderer);
    EXPECT_EQ(is_software_gl_renderer(c.renderer), c.software);
    // An unset first argument stands for a user who set no variable, which leaves the decision to
    // the renderer name.
    const RasterizerChoice choice = choose_rasterizer(std::nullopt, std::string(c.renderer));
    if (c.software) {
      EXPECT_EQ(choice.cpu_rendering, std::optional<std::string>("1"));
      EXPECT_EQ(choice.reason, "cpu");
    } else {
      EXPECT_EQ(choice.cpu_rendering, std::nullopt) << "hardware GL keeps WebKit's default path";
      EXPECT_EQ(choice.reason, "default");
    }
  }
}

TEST(Rasterizer, TheUsersVariableWinsAndAnUnreadRendererKeepsTheDefault) {
  // The empty string counts as set: it gives the reason "user" just as "0" and "1" do, even with
  // llvmpipe or no renderer at all.
  for (const char* value : {"0", "1", ""}) {
    SCOPED_TRACE(value);
    for (const std::optional<std::string>& renderer :
         {std::optional<std::string>("llvmpipe (LLVM 15.0.6, 256 bits)"), std::optional<std::string>("NV167"),
          std::optional<std::string>()}) {
      const RasterizerChoice choice = choose_rasterizer(std::string(value), renderer);
      EXPECT_EQ(choice.cpu_rendering, std::nullopt) << "the environment is left as the user set it";
      EXPECT_EQ(choice.reason, "user");
    }
  }
  // An unread renderer gives the same answer as a hardware one, so a failed probe does not force
  // CPU rendering.
  const RasterizerChoice unread = choose_rasterizer(std::nullopt, std::nullopt);
  EXPECT_EQ(unread.cpu_rendering, std::nullopt);
  EXPECT_EQ(unread.reason, "default");
}

}  // namespace
}  // namespace corvanthe
