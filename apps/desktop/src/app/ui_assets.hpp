#pragma once
// The interface files carried inside the program: a table of brotli-compressed entries
// built from apps/desktop/ui at build time, served to the web view by the shell.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace corvanthe::ui_assets {

struct EmbeddedAsset {
  const char* path;  // begins with '/'
  const unsigned char* data;
  std::size_t compressed_size;
  std::size_t size;
};

// The generated table; it is linked into the program only (not into the core library).
std::span<const EmbeddedAsset> embedded();

// The page the window opens.
inline constexpr std::string_view kIndexPath = "/index.html";

// The product's second server, allowed as a connection target beside the web service.
inline constexpr std::string_view kSecondServerOrigin = "https://data.corvanthe.app";

// The entry for a request path ("/" means the page); null when there is none.
const EmbeddedAsset* find(std::span<const EmbeddedAsset> table, std::string_view path);

// The file's bytes.
Result<std::string> decompress(const EmbeddedAsset& asset);

// The content type that the file's extension implies. Scripts must be `text/javascript`:
// WebKit refuses a module of any other type.
std::string_view content_type_for(std::string_view path);

// The content-security policy sent with the page.
std::string content_security_policy();

}  // namespace corvanthe::ui_assets
