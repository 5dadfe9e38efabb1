/*
 * Settles a page's call at most once and takes typed arguments out of its payload. The extractors
 * that take a key look it up through one helper, which tells a byte payload (an error), an absent
 * key (a null pointer) and a present member apart. Two templates build the required and the
 * optional forms on top of it, each with a small converter that gives none for a wrong kind.
 * Failures come back as texts in a Risultato, ready to be sent as the call's rejection.
 */
#include "shell/comando.hpp"

#include <limits>

namespace lumora::shell {

CanaleRisposta::CanaleRisposta(Invio invio) : invio_(std::move(invio)) {}

CanaleRisposta::~CanaleRisposta() {
    // A call dropped without an answer would leave the page's promise pending
    // for ever: settle it.
    if (!risolto_.exchange(true) && invio_)
        invio_(false, util::stringa_json("la chiamata non ha avuto risposta"));
}

bool CanaleRisposta::risolvi(std::string json) {
    // The exchange is one atomic step, so of several threads answering at once a single one reads
    // false and goes on to send. The flag is set before the send, which means a losing thread can
    // return false while the winner's answer is still on its way.
    if (risolto_.exchange(true)) return false;
    // An empty function sends nothing, yet the call still counts as settled and the result is
    // true.
    if (invio_) invio_(true, std::move(json));
    return true;
}

// Shares its flag with risolvi, so a rejection after an answer is dropped. The text must already
// be JSON; plain words go through rifiuta_testo, which quotes them.
bool CanaleRisposta::rifiuta(std::string json) {
    if (risolto_.exchange(true)) return false;
    if (invio_) invio_(false, std::move(json));
    return true;
}

bool CanaleRisposta::rifiuta_testo(std::string_view testo) {
    return rifiuta(util::stringa_json(testo));
}

std::string testo_non_trovato(std::string_view comando) {
    return "Command " + std::string(comando) + " not found";
}

namespace argomenti {

namespace {

std::string testa(const ChiamataComando& c, std::string_view chiave) {
    return "invalid args `" + std::string(chiave) + "` for command `" + c.comando + "`: ";
}

/// What was found, for the wrong-kind message.
std::string descrivi(const util::JsonOrdinato& v) {
    // Scalars are shown with their value, such as "integer `5`", while arrays and objects are
    // named by kind only, which keeps large contents out of the message.
    switch (v.type()) {
        case util::JsonOrdinato::value_t::null:
            return "null";
        case util::JsonOrdinato::value_t::boolean:
            return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
        case util::JsonOrdinato::value_t::number_integer:
        case util::JsonOrdinato::value_t::number_unsigned:
            return "integer `" + v.dump() + "`";
        case util::JsonOrdinato::value_t::number_float:
            return "floating point `" + v.dump() + "`";
        case util::JsonOrdinato::value_t::string:
            return "string " + util::stringa_json(v.get_ref<const std::string&>());
        case util::JsonOrdinato::value_t::array:
            return "sequence";
        case util::JsonOrdinato::value_t::object:
            return "map";
        default:
            return "binary";
    }
}

std::string tipo_errato(const ChiamataComando& c, std::string_view chiave,
                        const util::JsonOrdinato& v, std::string_view atteso) {
    // For example, a key holding true where a number is wanted ends in "invalid type: boolean
    // `true`, expected f64".
    return testa(c, chiave) + "invalid type: " + descrivi(v) + ", expected " + std::string(atteso);
}

/// The member, nullptr when absent; an error text when the payload is raw bytes.
Risultato<const util::JsonOrdinato*> membro(const ChiamataComando& c, std::string_view chiave) {
    // This test has to come before the std::get below, which throws when the variant holds the
    // byte string.
    if (c.payload_byte()) {
        return Risultato<const util::JsonOrdinato*>::errore(
            testa(c, chiave) + "command " + c.comando + " expected a value for key " +
            std::string(chiave) + " but the IPC call used a bytes payload");
    }
    const auto& oggetto = std::get<util::JsonOrdinato>(c.payload);
    // A payload that is JSON but not an object counts as having no members: required arguments
    // report a missing key and optional ones give none.
    if (!oggetto.is_object()) return static_cast<const util::JsonOrdinato*>(nullptr);
    const auto it = oggetto.find(chiave);
    if (it == oggetto.end()) return static_cast<const util::JsonOrdinato*>(nullptr);
    // The pointer leads into the call's own payload, so it holds only as long as the call lives
    // and its payload is not changed.
    return &*it;
}

std::string mancante(const ChiamataComando& c, std::string_view chiave) {
    return testa(c, chiave) + "command " + c.comando + " missing required key " +
           std::string(chiave);
}

/// Takes a required member and converts it; `converti` gives none for a wrong kind.
template <typename T, typename F>
Risultato<T> richiesto(const ChiamataComando& c, std::string_view chiave, std::string_view atteso,
                       F converti) {
    auto m = membro(c, chiave);
    // The order of the checks decides the text: byte payload first, then missing key, then wrong
    // kind. A member that is null is present, so here it fails as "invalid type: null" and not as
    // missing.
    if (!m) return Risultato<T>::errore(m.testo_errore());
    if (m.valore() == nullptr) return Risultato<T>::errore(mancante(c, chiave));
    const auto& v = *m.valore();
    std::optional<T> valore = converti(v);
    if (!valore) return Risultato<T>::errore(tipo_errato(c, chiave, v, atteso));
    return std::move(*valore);
}

/// Takes an optional member: absent or null give none.
template <typename T, typename F>
Risultato<std::optional<T>> opzionale(const ChiamataComando& c, std::string_view chiave,
                                      std::string_view atteso, F converti) {
    auto m = membro(c, chiave);
    if (!m) return Risultato<std::optional<T>>::errore(m.testo_errore());
    if (m.valore() == nullptr || m.valore()->is_null()) return std::optional<T>{};
    const auto& v = *m.valore();
    std::optional<T> valore = converti(v);
    // Only absence and null mean none. A present value of the wrong kind is still an error, so a
    // page's mistake is not taken for an omitted argument.
    if (!valore) return Risultato<std::optional<T>>::errore(tipo_errato(c, chiave, v, atteso));
    return std::optional<T>(std::move(*valore));
}

std::optional<std::string> come_testo(const util::JsonOrdinato& v) {
    if (!v.is_string()) return std::nullopt;
    return v.get<std::string>();
}

std::optional<bool> come_bool(const util::JsonOrdinato& v) {
    if (!v.is_boolean()) return std::nullopt;
    return v.get<bool>();
}

std::optional<double> come_double(const util::JsonOrdinato& v) {
    // Integers pass too, so 3 gives 3.0; beyond 2^53 the conversion may round.
    if (!v.is_number()) return std::nullopt;
    return v.get<double>();
}

}  // namespace

Preso<std::string> testo(const ChiamataComando& c, std::string_view chiave) {
    return richiesto<std::string>(c, chiave, "a string", come_testo);
}

// All checks run before the payload is touched, so a failed call leaves it as it was. The key
// stays after the move, so taking the same argument twice does not report it as missing.
Preso<std::string> prendi_testo(ChiamataComando& c, std::string_view chiave) {
    auto m = membro(c, chiave);
    if (!m) return Preso<std::string>::errore(m.testo_errore());
    if (m.valore() == nullptr) return Preso<std::string>::errore(mancante(c, chiave));
    if (!m.valore()->is_string()) {
        return Preso<std::string>::errore(tipo_errato(c, chiave, *m.valore(), "a string"));
    }
    // The member found above, now taken from the call's own payload.
    auto& oggetto = std::get<util::JsonOrdinato>(c.payload);
    // Looked up a second time because the helper only gives a const pointer, from which a move
    // would copy.
    return std::move(oggetto.find(chiave)->get_ref<std::string&>());
}

Preso<std::optional<std::string>> testo_opzionale(const ChiamataComando& c,
                                                  std::string_view chiave) {
    return opzionale<std::string>(c, chiave, "a string", come_testo);
}

// Written out in full because the converter used by the shared template can only report a wrong
// kind, while a number out of range needs the "invalid value" text.
Preso<std::uint32_t> u32(const ChiamataComando& c, std::string_view chiave) {
    auto m = membro(c, chiave);
    if (!m) return Preso<std::uint32_t>::errore(m.testo_errore());
    if (m.valore() == nullptr) return Preso<std::uint32_t>::errore(mancante(c, chiave));
    const auto& v = *m.valore();
    constexpr auto massimo = std::numeric_limits<std::uint32_t>::max();
    if (v.is_number_unsigned()) {
        const auto n = v.get<std::uint64_t>();
        // 4294967295 is the last value accepted; 4294967296 falls through to the error. Reading 64
        // bits first lets the comparison see the number before it is narrowed.
        if (n <= massimo) return static_cast<std::uint32_t>(n);
        return Preso<std::uint32_t>::errore(testa(c, chiave) + "invalid value: integer `" +
                                            v.dump() + "`, expected u32");
    }
    if (v.is_number_integer()) {
        // nlohmann keeps non-negative integers as unsigned: here it is negative.
        return Preso<std::uint32_t>::errore(testa(c, chiave) + "invalid value: integer `" +
                                            v.dump() + "`, expected u32");
    }
    // Floating point numbers end up here even when whole: 3.0 is refused as an invalid type.
    return Preso<std::uint32_t>::errore(tipo_errato(c, chiave, v, "u32"));
}

Preso<bool> booleano(const ChiamataComando& c, std::string_view chiave) {
    return richiesto<bool>(c, chiave, "a boolean", come_bool);
}

Preso<std::optional<bool>> booleano_opzionale(const ChiamataComando& c, std::string_view chiave) {
    return opzionale<bool>(c, chiave, "a boolean", come_bool);
}

Preso<double> decimale(const ChiamataComando& c, std::string_view chiave) {
    return richiesto<double>(c, chiave, "f64", come_double);
}

Preso<std::optional<double>> decimale_opzionale(const ChiamataComando& c, std::string_view chiave) {
    return opzionale<double>(c, chiave, "f64", come_double);
}

Preso<FinestraPtr> finestra(const ChiamataComando& c) {
    // The call need not come from a webview window, so commands that act on one get their window
    // here and reject the call when there is none.
    if (!c.finestra) return Preso<FinestraPtr>::errore(TESTO_NON_FINESTRA);
    return c.finestra;
}

}  // namespace argomenti

}  // namespace lumora::shell
