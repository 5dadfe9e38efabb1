#pragma once
// The dispatcher of the client's page commands, and the pieces its table is made of.
//
// Each command is one row of the table in comandi.cpp: its name and an executor that
// takes the arguments from the call, in order, runs the body and answers. An executor
// is usually made by `con_argomenti(body, arguments...)`:
//
//     {"set_unread", con_argomenti(corpo_set_unread, U32{"n"})},
//
// The first argument that cannot be taken rejects the call with the shell's text and
// the body does not run. The body gets the application handle first when it accepts
// one, then the values taken; what it returns is the answer (see `rispondi`).

#include <concepts>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "shell/app.hpp"
#include "shell/comando.hpp"
#include "util/esito.hpp"
#include "util/json.hpp"

namespace lumora {

/// The client's command handler: runs the command and answers the call, true when the
/// name is one of the commands it knows; false leaves the call to the shell, which
/// answers "Command <name> not found".
bool gestore_comandi(const shell::AppHandle& app, shell::ChiamataComando& chiamata);

namespace comandi {

using Esecutore = std::function<void(const shell::AppHandle&, shell::ChiamataComando&)>;

/// One row of the table: the whole name, compared byte for byte.
struct VoceComando {
    std::string_view nome;
    Esecutore esegui;
};

// ---------------------------------------------------------------- arguments

/// A required text.
struct Testo {
    std::string_view chiave;
    auto prendi(const shell::ChiamataComando& c) const {
        return shell::argomenti::testo(c, chiave);
    }
};
/// A text that may be absent or null (none).
struct TestoOpzionale {
    std::string_view chiave;
    auto prendi(const shell::ChiamataComando& c) const {
        return shell::argomenti::testo_opzionale(c, chiave);
    }
};
/// An integer from 0 to 4294967295.
struct U32 {
    std::string_view chiave;
    auto prendi(const shell::ChiamataComando& c) const { return shell::argomenti::u32(c, chiave); }
};
struct Booleano {
    std::string_view chiave;
    auto prendi(const shell::ChiamataComando& c) const {
        return shell::argomenti::booleano(c, chiave);
    }
};
struct BooleanoOpzionale {
    std::string_view chiave;
    auto prendi(const shell::ChiamataComando& c) const {
        return shell::argomenti::booleano_opzionale(c, chiave);
    }
};
/// Any JSON number.
struct Decimale {
    std::string_view chiave;
    auto prendi(const shell::ChiamataComando& c) const {
        return shell::argomenti::decimale(c, chiave);
    }
};
struct DecimaleOpzionale {
    std::string_view chiave;
    auto prendi(const shell::ChiamataComando& c) const {
        return shell::argomenti::decimale_opzionale(c, chiave);
    }
};
/// The call's answer channel, for a body that answers the call itself once work it
/// hands to a worker thread has ended; such a body returns `RispostaDifferita`.
struct CanaleChiamata {
    auto prendi(const shell::ChiamataComando& c) const {
        return shell::Risultato<std::shared_ptr<shell::CanaleRisposta>>(c.risposta);
    }
};
/// The window of the calling page.
struct FinestraChiamante {
    auto prendi(const shell::ChiamataComando& c) const { return shell::argomenti::finestra(c); }
};

// ---------------------------------------------------------------- answers

/// What a body returns when it answers the call later itself (see CanaleChiamata).
struct RispostaDifferita {};

/// The answer for each kind of result a body gives.
template <std::same_as<bool> B>
void rispondi(shell::CanaleRisposta& r, B valore) {
    r.risolvi(valore ? "true" : "false");
}
inline void rispondi(shell::CanaleRisposta& r, const std::string& testo) {
    r.risolvi(util::stringa_json(testo));
}
inline void rispondi(shell::CanaleRisposta& r, const std::optional<std::string>& testo) {
    r.risolvi(testo ? util::stringa_json(*testo) : "null");
}
/// An object keeps its members in the order the body wrote them.
inline void rispondi(shell::CanaleRisposta& r, const util::JsonOrdinato& valore) {
    r.risolvi(util::json_compatto(valore));
}
/// Null, or the body's error text as the rejection.
inline void rispondi(shell::CanaleRisposta& r, const util::Esito& esito) {
    if (esito.ok()) {
        r.risolvi("null");
    } else {
        r.rifiuta_testo(esito.testo());
    }
}
/// A body's error text is the rejection.
inline void rispondi(shell::CanaleRisposta& r, const shell::Risultato<std::string>& esito) {
    if (esito.ok()) {
        r.risolvi(util::stringa_json(esito.valore()));
    } else {
        r.rifiuta_testo(esito.testo_errore());
    }
}

namespace dettaglio {

template <typename Corpo, typename... Valori>
void esegui_corpo(const Corpo& corpo, const shell::AppHandle& app, shell::ChiamataComando& c,
                  std::tuple<Valori...>& valori) {
    auto chiama = [&]() -> decltype(auto) {
        if constexpr (std::is_invocable_v<const Corpo&, const shell::AppHandle&, Valori&...>) {
            return std::apply([&](Valori&... v) -> decltype(auto) { return corpo(app, v...); },
                              valori);
        } else {
            return std::apply([&](Valori&... v) -> decltype(auto) { return corpo(v...); }, valori);
        }
    };
    using Risposta = decltype(chiama());
    if constexpr (std::is_void_v<Risposta>) {
        chiama();
        c.risposta->risolvi("null");
    } else if constexpr (std::is_same_v<Risposta, RispostaDifferita>) {
        chiama();
    } else {
        rispondi(*c.risposta, chiama());
    }
}

template <typename Corpo, typename... Valori>
void prendi_e_esegui(const Corpo& corpo, const shell::AppHandle& app, shell::ChiamataComando& c,
                     std::tuple<Valori...>& valori) {
    esegui_corpo(corpo, app, c, valori);
}

template <typename Corpo, typename... Valori, typename Primo, typename... Resto>
void prendi_e_esegui(const Corpo& corpo, const shell::AppHandle& app, shell::ChiamataComando& c,
                     std::tuple<Valori...>& valori, const Primo& primo, const Resto&... resto) {
    auto preso = primo.prendi(c);
    if (!preso) {
        c.risposta->rifiuta_testo(preso.testo_errore());
        return;
    }
    auto con_questo = std::tuple_cat(std::move(valori), std::make_tuple(std::move(preso.valore())));
    prendi_e_esegui(corpo, app, c, con_questo, resto...);
}

}  // namespace dettaglio

/// The executor that takes `argomenti` in order, then runs `corpo` with them and
/// answers with its result (null when it returns nothing).
template <typename Corpo, typename... Argomenti>
Esecutore con_argomenti(Corpo corpo, Argomenti... argomenti) {
    return [corpo = std::move(corpo), argomenti...](const shell::AppHandle& app,
                                                    shell::ChiamataComando& c) {
        std::tuple<> nessuno;
        dettaglio::prendi_e_esegui(corpo, app, c, nessuno, argomenti...);
    };
}

/// The executor of a body that takes its own arguments from the call and answers it.
inline Esecutore chiamata_intera(void (*corpo)(const shell::AppHandle&, shell::ChiamataComando&)) {
    return corpo;
}

}  // namespace comandi

}  // namespace lumora
