/*
 * Turns a request path into bytes and a content type: `find` picks the table entry, `decompress`
 * unpacks it, and `content_type_for` goes by the extension. The table is passed in and searched
 * from the front, so these functions keep no state. The security policy is built apart from them
 * and needs no entry.
 */
#include "app/ui_assets.hpp"

#include <brotli/decode.h>

#include <array>
#include "common/format.hpp"
#include <utility>

#include "common/text.hpp"
#include "http/http_client.hpp"

namespace corvanthe::ui_assets {

const EmbeddedAsset* find(std::span<const EmbeddedAsset> table, std::string_view path) {
  // Empty and "/" both mean the page; other paths must match an entry exactly, leading slash and
  // case included.
  if (path.empty() || path == "/") path = kIndexPath;
  for (const auto& asset : table) {
    if (asset.path == path) return &asset;
  }
  return nullptr;
}

Result<std::string> decompress(const EmbeddedAsset& asset) {
  std::string out(asset.size, '\0');
  // `decoded` goes in as the buffer's capacity and comes back as the bytes written. The size check
  // below catches a stream that ends early: 900 bytes for an entry of size 1000 is refused.
  std::size_t decoded = out.size();
  auto status = BrotliDecoderDecompress(asset.compressed_size, asset.data, &decoded,
                                        reinterpret_cast<std::uint8_t*>(out.data()));
  if (status != BROTLI_DECODER_RESULT_SUCCESS || decoded != asset.size) {
    return fail(format("Could not unpack the interface file {}.", asset.path));
  }
  return out;
}

std::string_view content_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 13> kTypes = {{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".webmanifest", "application/manifest+json"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
      {".svg", "image/svg+xml"},
      {".jpg", "image/jpeg"},
      {".webp", "image/webp"},
      {".woff2", "font/woff2"},
      {".txt", "text/plain; charset=utf-8"},
  }};
  // The dot is looked for after the last slash, so "/v1.2/readme" has no extension and gets the
  // fallback, while "/js/app.min.JS" gives ".JS", lowered to ".js".
  auto slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    std::string ext = ascii_lower(name.substr(dot));
    for (auto [suffix, type] : kTypes) {
      if (ext == suffix) return type;
    }
  }
  return "application/octet-stream";
}

std::string content_security_policy() {
  return format(
      "default-src 'self'; "
      "script-src 'self' blob:; "
      "style-src 'self' 'unsafe-inline'; "
      "img-src 'self' data: blob: https:; "
      "font-src 'self' data:; "
      "connect-src 'self' {} {} http://localhost:* http://127.0.0.1:* ws://localhost:*; "
      "object-src 'none'; "
      "base-uri 'self'; "
      "frame-ancestors 'none'",
      kDefaultServerOrigin, kSecondServerOrigin);
}

}  // namespace corvanthe::ui_assets
