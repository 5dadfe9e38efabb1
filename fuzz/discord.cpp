// Discord IPC: frame headers and the handshake reply, and the activity built from
// what pages send (title, path, track). A header reads back to the bytes it came
// from; a reply is accepted exactly when it is UTF-8 JSON; every activity command
// is valid UTF-8 JSON and never names a private page.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "presenza/attivita.hpp"
#include "presenza/ciclo_presenza.hpp"
#include "sistema/discord_ipc.hpp"
#include "supporto.hpp"
#include "util/json.hpp"
#include "util/utf8.hpp"

using namespace lumora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dati, std::size_t n) {
    if (n < sistema::DIMENSIONE_INTESTAZIONE + 3 * sizeof(double)) return 0;
    std::array<unsigned char, sistema::DIMENSIONE_INTESTAZIONE> byte{};
    std::memcpy(byte.data(), dati, byte.size());
    const auto intestazione = sistema::leggi_intestazione_frame(byte);
    LUMORA_FUZZ_VERIFICA(
        sistema::intestazione_frame(intestazione.opcode, intestazione.lunghezza) == byte, "header");
    std::array<double, 3> numeri{};
    std::memcpy(numeri.data(), dati + byte.size(), sizeof(numeri));
    const auto resto =
        fuzz::testo(dati + byte.size() + sizeof(numeri), n - byte.size() - sizeof(numeri));

    // The reply's payload: as many bytes as the header says, when they are there.
    if (intestazione.lunghezza <= resto.size()) {
        const auto payload = resto.substr(0, intestazione.lunghezza);
        const bool atteso =
            util::utf8_valido(payload) && static_cast<bool>(util::leggi_json(payload));
        LUMORA_FUZZ_VERIFICA(sistema::risposta_handshake_valida(payload) == atteso,
                             std::string(payload));
    }

    // The activity: fields title, path, track title, artist, cover.
    fuzz::Campi campi(resto);
    MessaggioPresenza::Pagina pagina;
    pagina.titolo = campi.prossimo();
    pagina.percorso = campi.prossimo();
    const auto titolo = campi.prossimo();
    const auto artista = campi.prossimo();
    const auto copertina = campi.prossimo();
    const auto tempi = tempi_brano(numeri[0], numeri[1], numeri[2]);
    if (tempi) LUMORA_FUZZ_VERIFICA(tempi->first <= tempi->second, "track ends before it starts");
    const auto brano =
        brano_presenza(titolo, artista, copertina, (intestazione.opcode & 1u) != 0, tempi);
    if (brano && !brano->copertina.empty()) {
        LUMORA_FUZZ_VERIFICA(
            brano->copertina.starts_with("https://") && brano->copertina.size() < 250,
            brano->copertina);
    }
    const auto attivita = costruisci_attivita(pagina, brano, 1'700'000'000);
    const std::string comando = comando_attivita(attivita_json(attivita), 42, "nonce");
    LUMORA_FUZZ_VERIFICA(util::utf8_valido(comando) && util::json_valido(comando), comando);
    if (percorso_privato(pagina.percorso)) {
        LUMORA_FUZZ_VERIFICA(etichetta_pagina(pagina.titolo, pagina.percorso) == "Sul sito",
                             pagina.percorso);
    }
    return 0;
}
