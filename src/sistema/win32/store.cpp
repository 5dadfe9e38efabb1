// The Store's count of waiting updates, through Windows.Services.Store.StoreContext.

#include "sistema/store.hpp"

#include <new>

#include "sistema/win32/winrt.hpp"

namespace lumora::sistema {

namespace winrt {

// An empty result means the count could not be obtained, while 0 means the Store answered and
// listed no updates. Each step needs the pointer from the one before, so the first failure or null
// pointer ends the query.
std::optional<std::uint32_t> interroga_store() {
    auto statiche = fabbrica<IStoreContextStatics>(L"Windows.Services.Store.StoreContext",
                                                   IID_STORE_CONTEXT_STATICS);
    Com<IStoreContext> contesto;
    if (!statiche || FAILED(statiche->GetDefault(contesto.indirizzo())) || !contesto)
        return std::nullopt;

    Com<IAsyncOperation<ElencoAggiornamentiStore*>> operazione;
    if (FAILED(contesto->GetAppAndOptionalStorePackageUpdatesAsync(operazione.indirizzo())) ||
        !operazione) {
        return std::nullopt;
    }
    Com<ElencoAggiornamentiStore> elenco;
    // Blocks the calling thread without a time limit; a cancelled operation gives E_ABORT and so
    // no count.
    if (FAILED(
            attendi(operazione.get(), IID_COMPLETAMENTO_AGGIORNAMENTI_STORE, elenco.indirizzo())) ||
        !elenco) {
        return std::nullopt;
    }
    UINT32 quanti = 0;
    if (FAILED(elenco->get_Size(&quanti))) return std::nullopt;
    return quanti;
}

}  // namespace winrt

std::optional<std::uint32_t> aggiornamenti_store_in_attesa() {
    if (!winrt::ha_identita_pacchetto()) return std::nullopt;
    try {
        return winrt::interroga_store();
    } catch (const std::bad_alloc&) {
        // Building strings and cache entries for the factory can throw; running out of memory
        // counts as no answer.
        return std::nullopt;
    }
}

}  // namespace lumora::sistema
