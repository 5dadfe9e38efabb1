#pragma once
// Brotli compression, to build page tables in tests.

#include <string>
#include <string_view>

namespace lumora::test {

/// `dati` compressed with Brotli (quality 11).
std::string comprimi_brotli(std::string_view dati);

}  // namespace lumora::test
