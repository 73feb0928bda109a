#pragma once
// The small page the loopback sign-in listener shows the browser, and the fixed responses
// it writes.
#include <string>
#include <string_view>

namespace corvanthe {

inline constexpr std::string_view kFaviconResponse = "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n";
inline constexpr std::string_view kNotFoundResponse = "HTTP/1.1 404 Not Found\r\nConnection: close\r\n\r\n";

// & < > and the double quote as entities; the single quote stays.
std::string escape_page_text(std::string_view text);

std::string render_sign_in_page(bool success, std::string_view title, std::string_view message);

// The whole HTTP response that carries `page`.
std::string sign_in_page_response(std::string_view page);

// Writes all of `bytes` to the connection; failures are ignored.
void write_all_ignoring_errors(int fd, std::string_view bytes);
inline void write_sign_in_page(int fd, std::string_view page) { write_all_ignoring_errors(fd, sign_in_page_response(page)); }

}  // namespace corvanthe
