/*
 * Makes a self-signed certificate with openssl and runs a Python https server that uses it. The
 * certificate comes first, because avvia passes its file paths to the server and takes the host of
 * origine from it. The two processes then share a folder: pubblica writes under "radice", which
 * the server is given as its root, and richieste reads back the request log. The port travels
 * once, over a pipe, at start-up.
 */
#include "supporto/server_https.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <sstream>

namespace lumora::test {

namespace {

using namespace std::chrono_literals;

bool indirizzo_ip(const std::string& host) {
    in_addr v4{};
    in6_addr v6{};
    return inet_pton(AF_INET, host.c_str(), &v4) == 1 ||
           inet_pton(AF_INET6, host.c_str(), &v6) == 1;
}

}  // namespace

std::unique_ptr<Certificato> Certificato::crea(const std::string& host) {
    // The constructor is private, which std::make_unique could not call.
    std::unique_ptr<Certificato> c(new Certificato());
    c->cartella_ = std::make_unique<CartellaTemporanea>("lumora-cert");
    c->pem_ = c->cartella_->percorso() / "certificato.pem";
    c->chiave_ = c->cartella_->percorso() / "chiave.pem";
    c->host_ = host;
    std::string nomi = indirizzo_ip(host) ? "IP:" + host : "DNS:" + host;
    if (host != "localhost") nomi += ",DNS:localhost";
    if (host != "127.0.0.1") nomi += ",IP:127.0.0.1";
    // With -nodes the key is written unencrypted, so that no passphrase is asked for.
    const auto esito = esegui_comando(
        {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
         "-nodes", "-days", "2", "-subj", "/CN=" + host, "-addext", "subjectAltName=" + nomi,
         "-keyout", c->chiave_.string(), "-out", c->pem_.string()},
        30s, c->cartella_->percorso() / "openssl.log");
    if (!esito || *esito != 0 || !std::filesystem::exists(c->pem_)) return nullptr;
    return c;
}

// cartella_ is declared before processo_, so it is destroyed after it and the folder outlives the
// process handle.
ServerHttps::ServerHttps(std::unique_ptr<CartellaTemporanea> cartella, Processo processo,
                         std::uint16_t porta, std::string host)
    : cartella_(std::move(cartella)),
      processo_(std::move(processo)),
      porta_(porta),
      host_(std::move(host)) {}

std::unique_ptr<ServerHttps> ServerHttps::avvia(const Certificato& certificato, std::string* errore,
                                                std::uint16_t porta_chiesta) {
    auto cartella = std::make_unique<CartellaTemporanea>("lumora-https");
    std::filesystem::create_directories(cartella->percorso() / "radice");
    std::array<int, 2> tubo{-1, -1};
    if (pipe2(tubo.data(), O_CLOEXEC) != 0) {
        if (errore) *errore = "pipe failed";
        return nullptr;
    }
    Processo::Opzioni opzioni;
    opzioni.argv = {"/usr/bin/python3",
                    "-I",
                    "-S",
                    LUMORA_SERVER_HTTPS_PY,
                    (cartella->percorso() / "radice").string(),
                    certificato.pem().string(),
                    certificato.chiave().string(),
                    (cartella->percorso() / "richieste.log").string(),
                    std::to_string(porta_chiesta)};
    opzioni.registro = cartella->percorso() / "server.log";
    opzioni.fd_3 = tubo[1];
    auto processo = Processo::avvia(opzioni, errore);
    // Once the parent's copy of the write end is gone, a server that dies early leaves the pipe at
    // end of file.
    close(tubo[1]);
    if (!processo) {
        close(tubo[0]);
        return nullptr;
    }
    const auto riga = leggi_riga(tubo[0], 15s);
    close(tubo[0]);
    int porta = 0;
    // No line, or one that isn't a number, leaves 0, which the range check turns into a failure.
    if (riga) std::istringstream(*riga) >> porta;
    if (porta <= 0 || porta > 65535) {
        if (errore) *errore = "the https server did not report its port";
        return nullptr;
    }
    return std::unique_ptr<ServerHttps>(new ServerHttps(std::move(cartella), std::move(*processo),
                                                        static_cast<std::uint16_t>(porta),
                                                        certificato.host()));
}

std::string ServerHttps::origine() const {
    return "https://" + host_ + ":" + std::to_string(porta_);
}

bool ServerHttps::pubblica(const std::string& percorso, const std::string& contenuto) const {
    // An absolute right-hand side would replace the whole path in operator/, so "/pagina.html"
    // must become "pagina.html" to land under "radice".
    std::string relativo = percorso;
    while (!relativo.empty() && relativo.front() == '/') relativo.erase(0, 1);
    if (relativo.empty() || relativo.find("..") != std::string::npos) return false;
    return scrivi_testo(cartella_->percorso() / "radice" / relativo, contenuto);
}

std::vector<std::string> ServerHttps::richieste() const {
    std::vector<std::string> righe;
    std::istringstream testo(leggi_testo(cartella_->percorso() / "richieste.log").value_or(""));
    for (std::string riga; std::getline(testo, riga);) righe.push_back(riga);
    return righe;
}

bool ServerHttps::richiesto(const std::string& percorso) const {
    for (const auto& r : richieste()) {
        // "/a" matches "GET /a" and "GET /a?x=1", but not "GET /ab".
        if (r == "GET " + percorso || r.starts_with("GET " + percorso + "?")) return true;
    }
    return false;
}

}  // namespace lumora::test
