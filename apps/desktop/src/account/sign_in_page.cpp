/*
 * Turns the outcome of a sign-in into a small HTML page, wraps it in an HTTP response and pushes
 * the bytes down a socket. Titles and messages are escaped while the page is rendered, so the
 * response step takes finished HTML and only measures and prefixes it.
 */
#include "account/sign_in_page.hpp"

#include <sys/socket.h>

#include <cerrno>

namespace corvanthe {

std::string escape_page_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // One pass over the input, so the ampersands of added entities are not escaped again: "<b>"
  // becomes "&lt;b&gt;".
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string render_sign_in_page(bool success, std::string_view title, std::string_view message) {
  const std::string accent = success ? "#34d399" : "#f87171";
  const std::string pill = success ? "Corvanthe Connected" : "Sign-In Error";
  // Only the success page tries to close itself, after 900 ms; an error page stays open so its
  // message can be read.
  const std::string script =
      success ? "<script>setTimeout(function(){ try { window.close(); } catch (_) {} }, 900);</script>" : "";
  const std::string safe_title = escape_page_text(title);
  const std::string safe_message = escape_page_text(message);

  std::string page;
  page += "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"/><title>Corvanthe \u2014 " + safe_title +
          "</title>";
  page +=
      "<style>body{margin:0;min-height:100vh;display:grid;place-items:center;font-family:-apple-system,"
      "BlinkMacSystemFont,'Segoe UI',Roboto,sans-serif;background:#09090b;color:#f4f4f5}";
  page +=
      ".card{max-width:430px;padding:30px 26px;border-radius:14px;background:#111218;border:1px solid "
      "rgba(255,255,255,.1);text-align:center;box-shadow:0 20px 50px rgba(0,0,0,.6)}";
  // The suffixes 55 and 18 are alpha digits, giving for example #34d39955, so `accent` must stay a
  // six-digit hex colour.
  page += ".pill{display:inline-block;padding:4px 12px;border-radius:999px;font-size:12px;font-weight:700;color:" +
          accent + ";border:1px solid " + accent + "55;background:" + accent + "18;margin-bottom:14px}";
  page += "h1{margin:0 0 10px;font-size:21px}p{margin:0;color:#a1a1aa;font-size:14px;line-height:1.55}</style></head>";
  page += "<body><div class=\"card\"><div class=\"pill\">" + pill + "</div><h1>" + safe_title + "</h1><p>" +
          safe_message + "</p></div>" + script + "</body></html>";
  return page;
}

std::string sign_in_page_response(std::string_view page) {
  // Content-Length counts bytes, not characters, which matters for non-ASCII text.
  std::string out =
      "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " + std::to_string(page.size()) +
      "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
  out += page;
  return out;
}

void write_all_ignoring_errors(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // A send may take only part of the bytes, hence the loop; MSG_NOSIGNAL keeps a closed browser
    // connection from raising SIGPIPE.
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
}

}  // namespace corvanthe
