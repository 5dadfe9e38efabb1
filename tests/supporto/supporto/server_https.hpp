#pragma once
// A loopback HTTPS server for tests, with a self-signed certificate that the test
// makes for it (openssl) and trusts where it needs to.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "supporto/cartelle.hpp"
#include "supporto/processo.hpp"

namespace lumora::test {

/// A self-signed certificate and its key, as PEM files in a folder of their own.
class Certificato {
public:
    /// Made for `host` (a DNS name, or an IP address), with "localhost" and
    /// 127.0.0.1 as further names. None when openssl fails.
    static std::unique_ptr<Certificato> crea(const std::string& host = "localhost");
    const std::filesystem::path& pem() const { return pem_; }
    const std::filesystem::path& chiave() const { return chiave_; }
    const std::string& host() const { return host_; }

private:
    Certificato() = default;
    std::unique_ptr<CartellaTemporanea> cartella_;
    std::filesystem::path pem_;
    std::filesystem::path chiave_;
    std::string host_;
};

/// Serves the files under its own folder on 127.0.0.1 over https, on a port the
/// system chose. Files can be added while it runs.
class ServerHttps {
public:
    /// `porta` 0 lets the system choose one.
    static std::unique_ptr<ServerHttps> avvia(const Certificato& certificato,
                                              std::string* errore = nullptr,
                                              std::uint16_t porta = 0);

    std::uint16_t porta() const { return porta_; }
    /// "https://<certificate host>:<port>"
    std::string origine() const;
    /// Adds or replaces a file served at `percorso` ("/pagina.html").
    bool pubblica(const std::string& percorso, const std::string& contenuto) const;
    /// The requests seen so far, "GET /pagina.html", in order.
    std::vector<std::string> richieste() const;
    /// Whether a GET of `percorso` (with or without a query) was seen.
    bool richiesto(const std::string& percorso) const;

private:
    ServerHttps(std::unique_ptr<CartellaTemporanea> cartella, Processo processo,
                std::uint16_t porta, std::string host);
    std::unique_ptr<CartellaTemporanea> cartella_;
    Processo processo_;
    std::uint16_t porta_;
    std::string host_;
};

}  // namespace lumora::test
