#include "presenza/ciclo_presenza.hpp"

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <array>
#include <random>
#include <type_traits>
#include <utility>
#include <variant>

#include "configurazione/impostazioni.hpp"

namespace lumora {

namespace {

/// The random source of the nonces: seeded once per thread from the system's entropy,
/// or from the clock and the thread when that is not available.
std::mt19937_64& generatore_nonce() {
    thread_local std::mt19937_64 generatore = [] {
        std::array<std::uint32_t, 8> seme{};
        try {
            std::random_device dispositivo;
            for (auto& parola : seme) parola = dispositivo();
        } catch (const std::exception&) {
            const auto ora = static_cast<std::uint64_t>(
                std::chrono::steady_clock::now().time_since_epoch().count());
            const auto parete = static_cast<std::uint64_t>(
                std::chrono::system_clock::now().time_since_epoch().count());
            const auto indirizzo = reinterpret_cast<std::uintptr_t>(&seme);
            seme = {static_cast<std::uint32_t>(ora),
                    static_cast<std::uint32_t>(ora >> 32),
                    static_cast<std::uint32_t>(parete),
                    static_cast<std::uint32_t>(parete >> 32),
                    static_cast<std::uint32_t>(indirizzo),
                    static_cast<std::uint32_t>(indirizzo >> 32),
                    0,
                    0};
        }
        std::seed_seq sequenza(seme.begin(), seme.end());
        return std::mt19937_64(sequenza);
    }();
    return generatore;
}

}  // namespace

FabbricaConnessioneDiscord fabbrica_discord_predefinita() {
    return [] { return sistema::connetti_discord(configurazione::DISCORD_APP_ID); };
}

std::string nonce_uuid4() {
    auto& generatore = generatore_nonce();
    std::array<unsigned char, 16> byte{};
    for (std::size_t i = 0; i < byte.size(); i += 8) {
        const std::uint64_t valore = generatore();
        for (std::size_t j = 0; j < 8; ++j)
            byte[i + j] = static_cast<unsigned char>(valore >> (8 * j));
    }
    byte[6] = static_cast<unsigned char>((byte[6] & 0x0F) | 0x40);  // version 4
    byte[8] = static_cast<unsigned char>((byte[8] & 0x3F) | 0x80);  // RFC 4122 variant

    static constexpr char ESADECIMALI[] = "0123456789abcdef";
    std::string testo;
    testo.reserve(36);
    for (std::size_t i = 0; i < byte.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) testo += '-';
        testo += ESADECIMALI[byte[i] >> 4];
        testo += ESADECIMALI[byte[i] & 0x0F];
    }
    return testo;
}

std::string comando_attivita(const util::Json& attivita, std::uint32_t pid,
                             std::string_view nonce) {
    util::Json argomenti = util::Json::object();
    argomenti["activity"] = attivita;
    argomenti["pid"] = pid;
    util::Json comando = util::Json::object();
    comando["args"] = std::move(argomenti);
    comando["cmd"] = "SET_ACTIVITY";
    comando["nonce"] = std::string(nonce);
    return util::json_compatto(comando);
}

MotorePresenza::MotorePresenza(std::int64_t inizio, FabbricaConnessioneDiscord fabbrica)
    : inizio_(inizio), fabbrica_(std::move(fabbrica)) {}

bool MotorePresenza::passo(const util::Ricevuto<MessaggioPresenza>& evento,
                           util::IstanteMonotono adesso) {
    if (std::holds_alternative<util::Chiuso>(evento)) {
        // The process is ending: let go of the channel without any frame.
        connessione_.reset();
        pagina_.reset();
        brano_.reset();
        return false;
    }
    if (const auto* messaggio = std::get_if<MessaggioPresenza>(&evento)) {
        bool invia = true;
        std::visit(
            [&](const auto& valore) {
                using T = std::decay_t<decltype(valore)>;
                if constexpr (std::is_same_v<T, MessaggioPresenza::Spegni>) {
                    spegni();
                    invia = false;
                } else if constexpr (std::is_same_v<T, MessaggioPresenza::Pagina>) {
                    pagina_ = valore;
                } else {
                    brano_ = brano_presenza(valore.titolo, valore.artista, valore.copertina,
                                            valore.suona, valore.tempi);
                    if (!pagina_) pagina_ = MessaggioPresenza::Pagina{"", "/"};
                }
            },
            messaggio->valore);
        if (!invia) return true;
    }
    invia_attivita(adesso);
    return true;
}

void MotorePresenza::spegni() {
    if (connessione_) {
        // Both results are ignored: the connection goes either way.
        (void)connessione_->invia_frame(
            sistema::OPCODE_COMANDO,
            comando_attivita(nullptr, sistema::id_processo(), nonce_uuid4()));
        (void)connessione_->invia_frame(sistema::OPCODE_CHIUSURA, "{}");
        connessione_.reset();
    }
    pagina_.reset();
}

void MotorePresenza::invia_attivita(util::IstanteMonotono adesso) {
    if (!pagina_) return;
    if (!connessione_) {
        if (ultimo_tentativo_ && adesso - *ultimo_tentativo_ < INTERVALLO_PRESENZA) return;
        ultimo_tentativo_ = adesso;
        connessione_ = fabbrica_ ? fabbrica_() : nullptr;
        if (!connessione_) return;
    }
    const auto attivita = attivita_json(costruisci_attivita(*pagina_, brano_, inizio_));
    if (!connessione_->invia_frame(
            sistema::OPCODE_COMANDO,
            comando_attivita(attivita, sistema::id_processo(), nonce_uuid4()))) {
        // The pipe is closed without a close frame; page and track stay for the next try.
        connessione_.reset();
    }
}

namespace {

/// The receiving end of the presence: the channel's receiver and the engine it feeds,
/// used by one step at a time. `generazione` counts the steps, so that a timeout
/// armed before a later step finds it stale.
struct RicevitorePresenza {
    RicevitorePresenza(util::Ricevente<MessaggioPresenza> r, MotorePresenza m)
        : ricevente(std::move(r)), motore(std::move(m)) {}
    std::mutex mutex;
    util::Ricevente<MessaggioPresenza> ricevente;
    MotorePresenza motore;
    std::uint64_t generazione = 0;
};

void passo_presenza(const shell::AppHandle& app, const std::shared_ptr<RicevitorePresenza>& r,
                    std::optional<std::uint64_t> scadenza);

/// Queues a step in the lane; a refusal means the application is ending.
void accoda_passo(const shell::AppHandle& app, const std::shared_ptr<RicevitorePresenza>& r,
                  std::optional<std::uint64_t> scadenza) {
    (void)app.esegui_in_corsia(CORSIA_PRESENZA, 1,
                               [app, r, scadenza] { passo_presenza(app, r, scadenza); });
}

/// One step: the messages waiting in the channel, in order, or (`scadenza`) the
/// timeout armed after the step numbered so, unless a later step came. Lock held by
/// the caller's frame only.
void passo_presenza(const shell::AppHandle& app, const std::shared_ptr<RicevitorePresenza>& r,
                    std::optional<std::uint64_t> scadenza) {
    std::lock_guard lock(r->mutex);
    if (scadenza) {
        if (*scadenza != r->generazione) return;
        // Only the end of the channel answers false, and no step hands that over.
        (void)r->motore.passo(util::Ricevuto<MessaggioPresenza>{util::Scaduto{}},
                              app.orologio().monotono());
    } else {
        bool ricevuto = false;
        while (auto messaggio = r->ricevente.prova()) {
            ricevuto = true;
            (void)r->motore.passo(util::Ricevuto<MessaggioPresenza>{std::move(*messaggio)},
                                  app.orologio().monotono());
        }
        // An earlier step took this message already.
        if (!ricevuto) return;
    }
    const std::uint64_t generazione = ++r->generazione;
    // Without a page a timeout sends nothing: no timer is armed.
    if (!r->motore.pagina()) return;
    // A refused timer means the application is ending.
    (void)app.dopo(INTERVALLO_PRESENZA,
                   [app, r, generazione] { accoda_passo(app, r, generazione); });
}

}  // namespace

void avvia_presenza(const shell::AppHandle& app, FabbricaConnessioneDiscord fabbrica) {
    if (app.stato<Presenza>() != nullptr) return;
    const std::int64_t inizio =
        std::max<std::int64_t>(0, util::secondi_unix(app.orologio().adesso()));
    auto [mittente, ricevente] = util::crea_canale<MessaggioPresenza>();
    auto ricevitore = std::make_shared<RicevitorePresenza>(
        std::move(ricevente), MotorePresenza(inizio, std::move(fabbrica)));
    // The managed state holds the receiving end, never the application. A racing
    // start that registered first keeps its own.
    (void)app.gestisci<Presenza>(std::move(mittente), [ricevitore](const shell::AppHandle& a) {
        accoda_passo(a, ricevitore, std::nullopt);
    });
}

}  // namespace lumora
