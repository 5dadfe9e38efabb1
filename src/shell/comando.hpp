#pragma once
// A page's command call as the shell hands it to the client's handler, and the
// extraction of its arguments by key with the shell's rejection texts.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "shell/esito.hpp"
#include "shell/finestra.hpp"
#include "util/json.hpp"

namespace lumora::shell {

/// Settles the page's pending call once. Safe to use from any thread; answers
/// after the first are ignored.
class CanaleRisposta {
public:
    using Invio = std::function<void(bool ok, std::string json)>;
    explicit CanaleRisposta(Invio invio);
    ~CanaleRisposta();
    CanaleRisposta(const CanaleRisposta&) = delete;
    CanaleRisposta& operator=(const CanaleRisposta&) = delete;

    /// Resolves the call with a JSON text. False when it was already settled.
    bool risolvi(std::string json);
    /// Rejects the call with a JSON text (usually a JSON string).
    bool rifiuta(std::string json);
    /// Rejects with a text, written as a JSON string.
    bool rifiuta_testo(std::string_view testo);
    bool risolto() const { return risolto_.load(); }

private:
    Invio invio_;
    std::atomic<bool> risolto_{false};
};

/// One call from a page. The payload is the argument object sent by the page,
/// or a raw byte payload (which none of the client's pages sends).
struct ChiamataComando {
    std::string comando;
    std::variant<util::JsonOrdinato, std::string> payload = util::JsonOrdinato::object();
    std::string etichetta_finestra;
    std::string url_pagina;
    /// Absent when the calling webview is not that of a webview window.
    FinestraPtr finestra;
    std::shared_ptr<CanaleRisposta> risposta;

    bool payload_byte() const { return std::holds_alternative<std::string>(payload); }
};

/// The arguments of a page's call as a backend receives them, not yet read. The core
/// reads them (`Nucleo::ricevi_chiamata`) only once the permission check has let the
/// call through, so a page that may not call a command cannot make the client parse
/// anything for it.
struct ArgomentiPagina {
    enum class Forma {
        Json,        ///< the argument object's JSON text
        Byte,        ///< a raw byte payload
        ByteBase64,  ///< a raw byte payload as Base64 text
    };
    Forma forma = Forma::Json;
    std::string testo = "{}";
    /// With Forma::Json: a text member of the argument object sent apart from its
    /// JSON text, which holds null in its place; put back, unread, after the parse.
    struct TestoAParte {
        std::string chiave;
        std::string valore;
    };
    std::optional<TestoAParte> a_parte;

    static ArgomentiPagina json(std::string testo) { return {Forma::Json, std::move(testo), {}}; }
    static ArgomentiPagina json_con_testo(std::string testo, std::string chiave,
                                          std::string valore) {
        return {Forma::Json, std::move(testo), TestoAParte{std::move(chiave), std::move(valore)}};
    }
    static ArgomentiPagina byte(std::string byte) { return {Forma::Byte, std::move(byte), {}}; }
    static ArgomentiPagina byte_base64(std::string testo) {
        return {Forma::ByteBase64, std::move(testo), {}};
    }
};

std::string testo_non_trovato(std::string_view comando);  ///< "Command X not found"
inline constexpr const char* TESTO_NON_FINESTRA = "current webview is not a WebviewWindow";

/// Argument extraction. Each function takes one argument by key from the call's
/// payload; on failure it gives the rejection text, whose wording is the shell's.
namespace argomenti {

template <typename T>
using Preso = Risultato<T>;

Preso<std::string> testo(const ChiamataComando& c, std::string_view chiave);
/// The same, moving the text out of the payload (which keeps the key, with an empty
/// text): for a large text that the command takes over.
Preso<std::string> prendi_testo(ChiamataComando& c, std::string_view chiave);
Preso<std::optional<std::string>> testo_opzionale(const ChiamataComando& c,
                                                  std::string_view chiave);
Preso<std::uint32_t> u32(const ChiamataComando& c, std::string_view chiave);
Preso<bool> booleano(const ChiamataComando& c, std::string_view chiave);
Preso<std::optional<bool>> booleano_opzionale(const ChiamataComando& c, std::string_view chiave);
Preso<double> decimale(const ChiamataComando& c, std::string_view chiave);
Preso<std::optional<double>> decimale_opzionale(const ChiamataComando& c, std::string_view chiave);
/// The calling window, or TESTO_NON_FINESTRA.
Preso<FinestraPtr> finestra(const ChiamataComando& c);

}  // namespace argomenti

}  // namespace lumora::shell
