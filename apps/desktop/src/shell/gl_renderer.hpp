#pragma once
#include <optional>
#include <string>

namespace corvanthe::shell {

// The GL renderer string (GL_RENDERER) of the GPU that WebKit's web process renders with:
// the EGL platform without a window system (EGL_MESA_platform_surfaceless), which takes the
// first DRM render node and else Mesa's software rasteriser. Read through a context without
// a surface that is made and dropped again; none when that platform, EGL or the context is
// not available. Needs no display, so it may run on a thread of its own while GTK starts.
std::optional<std::string> read_gl_renderer();

}  // namespace corvanthe::shell
