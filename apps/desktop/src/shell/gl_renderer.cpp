/*
 * Finds a renderer name by opening a surfaceless EGL display, questioning it and shutting it down
 * again. The driver query goes first, and a context is created only when that gives no name. A
 * step that fails yields an empty result, not an error.
 */
#include "shell/gl_renderer.hpp"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <string_view>

namespace corvanthe::shell {

namespace {

constexpr unsigned kGlRenderer = 0x1F01;  // GL_RENDERER
using GetString = const unsigned char* (*)(unsigned);
using GetDriverName = const char* (*)(EGLDisplay);

bool has_extension(EGLDisplay display, std::string_view name) {
  // EGL_NO_DISPLAY asks for the client extensions, which works before any display is initialised;
  // a null list counts as unsupported.
  const char* extensions = eglQueryString(display, EGL_EXTENSIONS);
  return extensions && std::string_view(extensions).find(name) != std::string_view::npos;
}

// Mesa names its driver without a context (which would start the software rasteriser's
// threads): "swrast" or "kms_swrast" for llvmpipe and softpipe, else the hardware's.
std::optional<std::string> mesa_driver_name(EGLDisplay display) {
  // Checked first because eglGetProcAddress may return a non-null pointer even for a function the
  // display does not support.
  if (!has_extension(display, "EGL_MESA_query_driver")) return std::nullopt;
  auto name = reinterpret_cast<GetDriverName>(eglGetProcAddress("eglGetDisplayDriverName"));
  const char* driver = name ? name(display) : nullptr;
  return driver ? std::optional<std::string>(driver) : std::nullopt;
}

std::optional<std::string> context_renderer(EGLDisplay display) {
  auto get_string = reinterpret_cast<GetString>(eglGetProcAddress("glGetString"));
  if (!get_string || !eglBindAPI(EGL_OPENGL_ES_API)) return std::nullopt;
  const EGLint attributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
  if (context == EGL_NO_CONTEXT) return std::nullopt;
  std::optional<std::string> renderer;
  if (eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
    // glGetString needs the context current, and the text is copied before the context goes.
    if (const unsigned char* text = get_string(kGlRenderer)) renderer = reinterpret_cast<const char*>(text);
    // Unbound first: a context destroyed while current lives on until it is released.
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  }
  eglDestroyContext(display, context);
  return renderer;
}

}  // namespace

std::optional<std::string> read_gl_renderer() {
  if (!has_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless")) return std::nullopt;
  EGLDisplay egl = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (egl == EGL_NO_DISPLAY) return std::nullopt;
  EGLint major = 0;
  EGLint minor = 0;
  if (!eglInitialize(egl, &major, &minor)) return std::nullopt;

  std::optional<std::string> renderer = mesa_driver_name(egl);
  if (!renderer) renderer = context_renderer(egl);
  // The display is the probe's own, apart from the window system's that WebKit uses.
  eglTerminate(egl);
  // eglTerminate leaves the calling thread's own EGL state, such as the bound API; this drops it.
  eglReleaseThread();
  return renderer;
}

}  // namespace corvanthe::shell
