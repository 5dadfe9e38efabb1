#pragma once
// The windows a backend keeps alive, by label: what crea_finestra makes, kept until the
// window reports its destruction, and destroyed when the loop ends. UI thread only.
//
// `F` is the backend's window: a FinestraNativa with
//     Esito costruisci(const ImpostazioniFinestra&);  // makes it and starts loading
//     void distruggi_ora();                           // destroys it now, if it exists

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "shell/finestra.hpp"

namespace lumora::shell {

template <typename F>
class FinestreVive {
public:
    /// The body of Backend::crea_finestra: `finestra` builds itself; one that fails is
    /// destroyed at once and its error given, one built is kept under its label.
    Risultato<FinestraNativaPtr> crea(std::shared_ptr<F> finestra,
                                      const ImpostazioniFinestra& impostazioni) {
        if (Esito esito = finestra->costruisci(impostazioni); !esito) {
            finestra->distruggi_ora();
            return Risultato<FinestraNativaPtr>::errore(esito.testo());
        }
        vive_[impostazioni.etichetta] = finestra;
        return FinestraNativaPtr(std::move(finestra));
    }

    /// `finestra` has been destroyed: no longer kept (a later window of its label is).
    void rimuovi(const std::string& etichetta, const F* finestra) {
        if (auto it = vive_.find(etichetta); it != vive_.end() && it->second.get() == finestra)
            vive_.erase(it);
    }

    /// The loop has ended: every window still alive goes with it.
    void distruggi_tutte() {
        std::vector<std::shared_ptr<F>> rimaste;
        rimaste.reserve(vive_.size());
        for (const auto& [etichetta, finestra] : vive_) rimaste.push_back(finestra);
        for (const auto& finestra : rimaste) finestra->distruggi_ora();
    }

private:
    std::map<std::string, std::shared_ptr<F>, std::less<>> vive_;
};

}  // namespace lumora::shell
