#pragma once
// Handing a verified update package to the platform's installer.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "util/esito.hpp"

namespace lumora::sistema {

/// Writes `pacchetto` as `nome` (a plain file name) into a new folder that only the
/// current user can open (mode 0700), the file itself created exclusively with mode
/// 0600. Gives the file's path, or what failed (nothing is then left behind).
util::Risultato<std::filesystem::path> salva_pacchetto_privato(std::string_view pacchetto,
                                                               std::string_view nome);

/// Starts the installer on the package saved at `pacchetto` in its unattended mode.
/// Success when it started; otherwise why not. On Linux there is no package format
/// for the client, so it always reports that it cannot install.
util::Esito avvia_installatore(const std::filesystem::path& pacchetto);

/// Whether the started installer puts the new version in place and starts the client
/// again by itself (the MSI package on Windows), so that the client must only end.
bool installatore_riavvia_il_client();

/// The platform's key in an update manifest's "platforms".
std::string_view chiave_piattaforma_aggiornamenti();

/// The file name under which the package is saved.
std::string_view nome_pacchetto_aggiornamento();

}  // namespace lumora::sistema
