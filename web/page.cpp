#include "web/page.h"

namespace vorlap::web {

// From page/pad.html and page/manifest.webmanifest, by embed.cmake.
extern const char pad_html[];
extern const std::size_t pad_html_size;
extern const char pad_manifest[];
extern const std::size_t pad_manifest_size;

std::string_view padPage() {
  return {pad_html, pad_html_size};
}

std::string_view padManifest() {
  return {pad_manifest, pad_manifest_size};
}

}  // namespace vorlap::web
