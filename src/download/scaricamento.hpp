#pragma once
// Inner pieces of downloads and saves, shared by their sources and their tests.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "download/download.hpp"

namespace lumora {

/// Receives every change of the progress record: percentage, message, path.
using RiportaStato = std::function<void(std::int32_t, const std::string&, const std::string&)>;

/// The download thread's body, reporting through `riporta` instead of
/// `imposta_stato_download`.
void scarica_media(const RichiestaDownload& richiesta, const RiportaStato& riporta);

/// The share of `totale` that `ricevuti` makes, in whole percent (rounded down),
/// at most 99. `totale` is not 0.
std::int32_t percentuale_download(std::uint64_t ricevuti, std::uint64_t totale);

/// "Download 42%…"
std::string messaggio_avanzamento(std::int32_t percentuale);

/// A path as display text (UTF-8, ill-formed bytes replaced).
std::string testo_percorso(const std::filesystem::path& percorso);

/// A path from UTF-8 text.
std::filesystem::path percorso_da_utf8(std::string_view testo);

}  // namespace lumora
