#pragma once
// Starting a test build of the client against a fixture site on loopback.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "supporto/cartelle.hpp"
#include "supporto/processo.hpp"
#include "supporto/server_https.hpp"

namespace lumora::test {

/// How to start `eseguibile`, a test build of the client, against a site on 127.0.0.1
/// that serves `certificato`: the build trusts that certificate for that host only
/// (LUMORA_PROVA_CERTIFICATO, LUMORA_PROVA_HOST). Its output goes to `registro`, with
/// its pages' console messages when `console` is set.
inline Processo::Opzioni opzioni_cliente_prova(const std::string& eseguibile,
                                               const Certificato& certificato,
                                               const std::filesystem::path& registro,
                                               bool console = false) {
    Processo::Opzioni opzioni;
    opzioni.argv = {eseguibile};
    opzioni.ambiente["LUMORA_PROVA_CERTIFICATO"] = certificato.pem().string();
    opzioni.ambiente["LUMORA_PROVA_HOST"] = "127.0.0.1";
    if (console) opzioni.ambiente["LUMORA_PROVA_CONSOLE"] = "1";
    opzioni.registro = registro;
    return opzioni;
}

/// Whether `server` was asked for exactly `riga` ("GET /?app=desktop").
inline bool richiesta_vista(const ServerHttps& server, const std::string& riga) {
    for (const auto& r : server.richieste()) {
        if (r == riga) return true;
    }
    return false;
}

/// What the command `argv` prints (run for at most ten seconds, its output kept in
/// `cartella`), none when it fails.
inline std::optional<std::string> uscita_di(const std::vector<std::string>& argv,
                                            const CartellaTemporanea& cartella) {
    const auto file = cartella / "uscita.txt";
    std::filesystem::remove(file);
    const auto codice = esegui_comando(argv, std::chrono::seconds(10), file);
    if (!codice || *codice != 0) return std::nullopt;
    return leggi_testo(file);
}

}  // namespace lumora::test
