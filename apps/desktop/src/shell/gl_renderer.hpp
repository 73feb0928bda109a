#pragma once
#include <gdk/gdk.h>

#include <optional>
#include <string>

namespace corvanthe::shell {

// The GL renderer string (GL_RENDERER) of `display`'s EGL, read through a context without a
// surface that is made and dropped again; none when EGL or the context is not available.
// Takes a few milliseconds; the driver it loads is the one WebKit loads anyway. Called before
// WebKit starts, on the main thread.
std::optional<std::string> read_gl_renderer(GdkDisplay* display);

}  // namespace corvanthe::shell
