#include "notifiche/attivita.hpp"

#include <array>
#include <exception>
#include <limits>
#include <mutex>

#include "notifiche/notifiche.hpp"
#include "util/file.hpp"
#include "util/json.hpp"
#include "util/utf8.hpp"

namespace lumora {

namespace {

/// The one lock around every change of the file.
std::mutex& blocco_attivita() {
    static std::mutex blocco;
    return blocco;
}

/// Reads the list straight from the parser's events, so that a repeated key, a wrong
/// type or a missing field is seen as such (a document model would keep only the last
/// of two equal keys).
class LettoreVoci {
public:
    using Json = util::Json;

    std::vector<Voce> voci;

    bool null() { return scalare(Tipo::Altro); }
    bool boolean(bool) { return scalare(Tipo::Altro); }
    bool number_integer(Json::number_integer_t n) {
        intero_ = n;
        return scalare(Tipo::Intero);
    }
    bool number_unsigned(Json::number_unsigned_t n) {
        if (n > static_cast<Json::number_unsigned_t>(std::numeric_limits<std::int64_t>::max())) {
            return scalare(Tipo::Altro);
        }
        intero_ = static_cast<std::int64_t>(n);
        return scalare(Tipo::Intero);
    }
    bool number_float(Json::number_float_t, const Json::string_t&) { return scalare(Tipo::Altro); }
    bool string(Json::string_t& s) {
        testo_ = std::move(s);
        return scalare(Tipo::Testo);
    }
    bool binary(Json::binary_t&) { return false; }

    bool start_object(std::size_t) {
        if (salto_ > 0 || (livello_ == 2 && campo_ == IGNORA)) return entra_salto();
        if (livello_ != 1) return false;
        livello_ = 2;
        in_oggetto_ = true;
        campo_ = IGNORA;
        visti_ = {};
        voce_ = {};
        return true;
    }
    bool key(Json::string_t& chiave) {
        if (salto_ > 0) return true;
        if (livello_ != 2 || !in_oggetto_) return false;
        campo_ = IGNORA;
        for (std::size_t i = 0; i < CHIAVI.size(); ++i) {
            if (chiave == CHIAVI[i]) {
                if (visti_[i]) return false;
                visti_[i] = true;
                campo_ = i;
            }
        }
        return true;
    }
    bool end_object() {
        if (salto_ > 0) return esci_salto();
        if (livello_ != 2 || !in_oggetto_) return false;
        for (bool visto : visti_) {
            if (!visto) return false;
        }
        return chiudi_voce();
    }
    bool start_array(std::size_t) {
        if (salto_ > 0 || (livello_ == 2 && in_oggetto_ && campo_ == IGNORA)) return entra_salto();
        if (livello_ == 0) {
            livello_ = 1;
            return true;
        }
        if (livello_ != 1) return false;
        livello_ = 2;
        in_oggetto_ = false;
        campo_ = 0;
        voce_ = {};
        return true;
    }
    bool end_array() {
        if (salto_ > 0) return esci_salto();
        if (livello_ == 1) {
            livello_ = 0;
            return true;
        }
        if (livello_ != 2 || in_oggetto_ || campo_ != CHIAVI.size()) return false;
        return chiudi_voce();
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
        return false;
    }

private:
    enum class Tipo { Testo, Intero, Altro };
    static constexpr std::array<std::string_view, 5> CHIAVI{"title", "body", "path", "kind", "at"};
    static constexpr std::size_t IGNORA = CHIAVI.size() + 1;

    bool entra_salto() {
        ++salto_;
        return true;
    }
    bool esci_salto() {
        --salto_;
        if (salto_ == 0 && in_oggetto_) campo_ = IGNORA;
        return true;
    }

    /// A value: a field of the entry being read (the key just seen, or the next place
    /// of an array entry), or the value of a key that is skipped.
    bool scalare(Tipo tipo) {
        if (salto_ > 0) return true;
        if (livello_ != 2) return false;
        if (in_oggetto_ && campo_ == IGNORA) return true;
        if (campo_ >= CHIAVI.size()) return false;
        if (campo_ == 4) {
            if (tipo != Tipo::Intero) return false;
            voce_.at = intero_;
        } else {
            if (tipo != Tipo::Testo) return false;
            std::string* campi[] = {&voce_.title, &voce_.body, &voce_.path, &voce_.kind};
            *campi[campo_] = std::move(testo_);
        }
        if (in_oggetto_) {
            campo_ = IGNORA;
        } else {
            ++campo_;
        }
        return true;
    }

    bool chiudi_voce() {
        voci.push_back(std::move(voce_));
        voce_ = {};
        livello_ = 1;
        return true;
    }

    int livello_ = 0;  ///< 0 outside, 1 in the list, 2 in an entry
    bool in_oggetto_ = false;
    std::size_t campo_ = IGNORA;
    std::array<bool, 5> visti_{};
    std::size_t salto_ = 0;  ///< depth inside a skipped value
    Voce voce_;
    std::string testo_;
    std::int64_t intero_ = 0;
};

}  // namespace

std::optional<std::filesystem::path> percorso_attivita(const shell::AppHandle& app) {
    auto cartella = app.cartella_dati();
    if (!cartella) return std::nullopt;
    return *cartella / NOME_FILE_ATTIVITA;
}

std::string codifica_attivita(const std::vector<Voce>& voci) {
    util::JsonOrdinato elenco = util::JsonOrdinato::array();
    for (const Voce& v : voci) {
        util::JsonOrdinato voce = util::JsonOrdinato::object();
        voce["title"] = v.title;
        voce["body"] = v.body;
        voce["path"] = v.path;
        voce["kind"] = v.kind;
        voce["at"] = v.at;
        elenco.push_back(std::move(voce));
    }
    return elenco.dump(2, ' ', false, util::JsonOrdinato::error_handler_t::replace);
}

std::optional<std::vector<Voce>> decodifica_attivita(std::string_view testo) {
    // The parser would skip a byte-order mark; the file must not have one.
    if (testo.starts_with("\xEF\xBB\xBF")) return std::nullopt;
    if (!util::utf8_valido(testo)) return std::nullopt;
    LettoreVoci lettore;
    if (!util::leggi_json_sax(testo, &lettore)) return std::nullopt;
    return std::move(lettore.voci);
}

Voce limita_voce(Voce voce) {
    // Cutting copies only the kept prefix, so a huge text costs no more than a short one.
    voce.title = util::taglia_caratteri(voce.title, MASSIMO_TITOLO);
    voce.body = util::taglia_caratteri(voce.body, MASSIMO_CORPO);
    voce.path = util::taglia_caratteri(voce.path, MASSIMO_PERCORSO_VOCE);
    voce.kind = util::taglia_caratteri(voce.kind, MASSIMO_TIPO);
    return voce;
}

namespace {

/// The application's copy of the list; none until loaded. Its own lock guards only the
/// copy, so a reader never waits for a write to reach the disk. Writers hold
/// blocco_attivita() first, then this lock.
struct CopiaAttivita {
    std::mutex mutex;
    std::optional<std::vector<Voce>> voci;
};

CopiaAttivita& copia_attivita(const shell::AppHandle& app) {
    if (auto* copia = app.stato<CopiaAttivita>()) return *copia;
    // Two threads may race here: the first registration is kept and both use it.
    app.gestisci<CopiaAttivita>();
    return *app.stato<CopiaAttivita>();
}

/// Writes the list (already cut) and, when the file now holds it, makes it the copy
/// in memory. The caller holds blocco_attivita().
void scrivi_attivita(const shell::AppHandle& app, const std::vector<Voce>& voci) {
    const auto percorso = percorso_attivita(app);
    if (!percorso) return;
    if (!util::crea_cartelle(percorso->parent_path()) ||
        !util::scrivi_file_atomico(*percorso, codifica_attivita(voci)))
        return;
    auto& copia = copia_attivita(app);
    std::lock_guard lock(copia.mutex);
    copia.voci = voci;
}

}  // namespace

std::vector<Voce> leggi_attivita(const shell::AppHandle& app) {
    try {
        const auto percorso = percorso_attivita(app);
        if (!percorso) return {};
        // An oversized file counts as damaged: the reader refuses it before reading it.
        const auto testo = util::leggi_file(*percorso, MASSIMO_BYTE_ATTIVITA);
        if (!testo) return {};
        auto voci = decodifica_attivita(*testo);
        if (!voci) return {};
        for (Voce& voce : *voci) voce = limita_voce(std::move(voce));
        return std::move(*voci);
    } catch (const std::exception&) {
        return {};
    }
}

void salva_attivita(const shell::AppHandle& app, const std::vector<Voce>& voci) {
    try {
        std::vector<Voce> limitate;
        limitate.reserve(voci.size());
        for (const Voce& voce : voci) limitate.push_back(limita_voce(voce));
        std::lock_guard lock(blocco_attivita());
        scrivi_attivita(app, limitate);
    } catch (const std::exception&) {
        // A list that cannot be written is dropped; the file keeps what it had.
    }
}

void registra_attivita(const shell::AppHandle& app, const Voce& nuova) {
    try {
        const Voce voce = limita_voce(nuova);
        std::lock_guard lock(blocco_attivita());
        std::vector<Voce> voci = leggi_attivita(app);
        std::erase_if(voci, [&](const Voce& v) {
            return v.title == voce.title && v.body == voce.body && v.path == voce.path;
        });
        voci.insert(voci.begin(), voce);
        if (voci.size() > MASSIMO_VOCI) voci.resize(MASSIMO_VOCI);
        scrivi_attivita(app, voci);
    } catch (const std::exception&) {
        // As above: the notification goes on without its entry.
    }
}

std::vector<Voce> attivita_in_memoria(const shell::AppHandle& app) {
    try {
        auto& copia = copia_attivita(app);
        {
            std::lock_guard lock(copia.mutex);
            if (copia.voci) return *copia.voci;
        }
        carica_attivita(app);
        std::lock_guard lock(copia.mutex);
        return copia.voci.value_or(std::vector<Voce>{});
    } catch (const std::exception&) {
        return {};
    }
}

bool attivita_in_memoria_pronta(const shell::AppHandle& app) {
    auto& copia = copia_attivita(app);
    std::lock_guard lock(copia.mutex);
    return copia.voci.has_value();
}

void carica_attivita(const shell::AppHandle& app) {
    try {
        auto& copia = copia_attivita(app);
        // Under the writers' lock: a write that lands meanwhile cannot be overtaken by
        // the older content read here.
        std::lock_guard scrittura(blocco_attivita());
        {
            std::lock_guard lock(copia.mutex);
            if (copia.voci) return;
        }
        auto voci = leggi_attivita(app);
        std::lock_guard lock(copia.mutex);
        copia.voci = std::move(voci);
    } catch (const std::exception&) {
        // Left unloaded: the next reader tries again.
    }
}

}  // namespace lumora
