#pragma once
// The documents the phone page's server answers with, built into the program: the page, with
// its script and style inline, and the web app manifest that lets it be added to a home
// screen.

#include <cstddef>
#include <string_view>

namespace vorlap::web {

std::string_view padPage();
std::string_view padManifest();

}  // namespace vorlap::web
