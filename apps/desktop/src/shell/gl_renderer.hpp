#pragma once
#include <optional>
#include <string>

namespace corvanthe::shell {

// The name of the GL renderer that WebKit's web process renders with, on the EGL platform
// without a window system (EGL_MESA_platform_surfaceless), which takes the first DRM render
// node and else Mesa's software rasteriser: Mesa's driver name ("swrast", "kms_swrast",
// "iris", ...) where EGL tells it, else the GL_RENDERER string of a context without a
// surface that is made and dropped again; none when that platform, EGL or the context is
// not available. Needs no display, so it may run on a thread of its own while GTK starts.
std::optional<std::string> read_gl_renderer();

}  // namespace corvanthe::shell
