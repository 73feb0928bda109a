#pragma once
// Which rasteriser WebKit paints the page with. WebKit rasterises through GL by default; on a
// software GL (Mesa's llvmpipe, softpipe or swrast) that means compiling shaders on the CPU
// before the first frame, so there the CPU rasteriser is both quicker to start and lighter.
// Hardware GL keeps WebKit's default.
#include <optional>
#include <string>
#include <string_view>

namespace corvanthe {

// The variable WebKit's web process reads; a value the user set is never replaced.
inline constexpr const char* kCpuRasterizerVariable = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

// True for the renderer strings (GL_RENDERER) of a software GL: "llvmpipe (LLVM 15.0.6, 256
// bits)", "softpipe", "Software Rasterizer" or "swrast", in any letter case; also zink over
// llvmpipe, and Mesa's driver names "swrast" and "kms_swrast". A hardware renderer that
// names LLVM as its shader compiler is not one, nor a hardware driver name ("iris").
bool is_software_gl_renderer(std::string_view renderer);

struct RasterizerChoice {
  // The value to give kCpuRasterizerVariable; none: leave the environment as it is.
  std::optional<std::string> cpu_rendering;
  // "user" (the variable was set), "cpu" (software GL), "default" (hardware GL or the
  // renderer could not be read).
  std::string_view reason;
};

// `user_value`: the variable as the user's environment holds it; `renderer`: the GL renderer
// string, none when it could not be read.
RasterizerChoice choose_rasterizer(const std::optional<std::string>& user_value,
                                   const std::optional<std::string>& renderer);

}  // namespace corvanthe
