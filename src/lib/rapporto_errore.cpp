#include "lib/rapporto_errore.hpp"

#include <utility>

#include "shell/contesto.hpp"
#include "util/file.hpp"
#include "util/utf8.hpp"

namespace lumora {
namespace {

std::optional<std::filesystem::path> nella_cartella(
    const std::optional<std::filesystem::path>& cartella, std::string_view nome) {
    if (!cartella) return std::nullopt;
    return *cartella / nome;
}

// "panicked at file:line:column[:\\n message]", valid UTF-8, at most 1200 characters.
std::string testo_guasto(std::string_view file, std::uint_least32_t riga,
                         std::uint_least32_t colonna, std::optional<std::string_view> messaggio) {
    std::string testo = "panicked at ";
    testo.append(file);
    testo += ':' + std::to_string(riga) + ':' + std::to_string(colonna);
    if (messaggio) {
        testo += ":\n";
        testo.append(*messaggio);
    }
    return util::taglia_caratteri(util::rendi_valido_utf8(testo), MASSIMO_CARATTERI_GUASTO);
}

}  // namespace

std::optional<std::filesystem::path> percorso_ultimo_errore(
    const std::optional<std::filesystem::path>& cartella_dati) {
    return nella_cartella(cartella_dati, NOME_ULTIMO_ERRORE);
}

std::optional<std::filesystem::path> percorso_ultima_pagina(
    const std::optional<std::filesystem::path>& cartella_dati) {
    return nella_cartella(cartella_dati, NOME_ULTIMA_PAGINA);
}

std::string prefisso_rapporto_errore(std::string_view versione) {
    std::string prefisso = "versione ";
    prefisso.append(versione);
    prefisso += " · ";
    prefisso.append(SISTEMA_OPERATIVO);
    prefisso += ' ';
    prefisso.append(ARCHITETTURA);
    prefisso += " · ";
    return prefisso;
}

std::string testo_rapporto_errore(std::string_view versione, std::string_view file,
                                  std::uint_least32_t riga, std::uint_least32_t colonna,
                                  std::optional<std::string_view> messaggio) {
    return prefisso_rapporto_errore(versione) + testo_guasto(file, riga, colonna, messaggio);
}

void scrivi_rapporto_errore(std::string_view prefisso, const std::filesystem::path& percorso,
                            const util::LuogoErrore& luogo,
                            std::optional<std::string_view> messaggio) {
    std::string record(prefisso);
    record += testo_guasto(luogo.file, luogo.riga, luogo.colonna, messaggio);
    // A new file renamed over the old name: whatever stands there (a link, a FIFO, a
    // second name of some other file) is replaced, never written through.
    util::scrivi_file_atomico_in_emergenza(percorso, record);
}

void installa_rapporto_errore(const std::string& versione,
                              std::optional<std::filesystem::path> percorso) {
    if (!percorso) return;
    // Everything that does not depend on the failure is ready before it happens, so the
    // hook does as little as possible in a process that is going down.
    util::installa_gancio_fatale(
        [prefisso = prefisso_rapporto_errore(versione), percorso = std::move(*percorso)](
            const util::LuogoErrore& luogo, std::optional<std::string_view> messaggio) {
            scrivi_rapporto_errore(prefisso, percorso, luogo, messaggio);
        });
}

std::optional<std::filesystem::path> percorso_ultimo_errore(const shell::AppHandle& app) {
    return percorso_ultimo_errore(app.cartella_dati());
}

std::optional<std::filesystem::path> percorso_ultima_pagina(const shell::AppHandle& app) {
    return percorso_ultima_pagina(app.cartella_dati());
}

void installa_rapporto_errore(const shell::AppHandle& app) {
    installa_rapporto_errore(app.contesto().pacchetto.versione.testo(),
                             percorso_ultimo_errore(app));
}

}  // namespace lumora
