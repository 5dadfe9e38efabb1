// The package's start-up task, through Windows.ApplicationModel.StartupTask.

#include <new>
#include <string>
#include <utility>

#include "sistema/avvio.hpp"
#include "sistema/win32/testo_win.hpp"
#include "sistema/win32/winrt.hpp"

namespace lumora::sistema {

namespace winrt {

namespace {

// Finds a start-up task of the package by its id and lets the caller read its state, disable it or
// ask for it to be enabled. attivita_avvio checks for a package identity first, then
// cerca_attivita_avvio fetches the task and wraps it in this class, which holds the reference for
// its lifetime. Lookups and enable requests are asynchronous in WinRT, so both pass their
// operation to attendi before using the result.
class AttivitaAvvioWinrt final : public AttivitaAvvio {
public:
    explicit AttivitaAvvioWinrt(Com<IStartupTask> attivita) : attivita_(std::move(attivita)) {}

    std::optional<StartupTaskState> stato() override {
        StartupTaskState stato = StartupTaskState::Disabled;
        if (FAILED(attivita_->get_State(&stato))) return std::nullopt;
        return stato;
    }

    util::Esito disabilita() override {
        const HRESULT esito = attivita_->Disable();
        if (SUCCEEDED(esito)) return {};
        return util::Esito::errore("StartupTask.Disable failed: " +
                                   win32::esadecimale_hresult(esito));
    }

    std::optional<StartupTaskState> richiedi_abilitazione() override {
        Com<IAsyncOperation<StartupTaskState>> operazione;
        if (FAILED(attivita_->RequestEnableAsync(operazione.indirizzo())) || !operazione)
            return std::nullopt;
        // Only a starting value: it is returned only after attendi has succeeded. The state handed
        // back may still be a disabled one, since the user can refuse, so callers must look at it.
        StartupTaskState stato = StartupTaskState::Disabled;
        if (FAILED(attendi(operazione.get(), IID_COMPLETAMENTO_STARTUP_TASK_STATE, &stato)))
            return std::nullopt;
        return stato;
    }

private:
    Com<IStartupTask> attivita_;
};

}  // namespace

std::unique_ptr<AttivitaAvvio> cerca_attivita_avvio(std::string_view id) {
    auto statiche = fabbrica<IStartupTaskStatics>(L"Windows.ApplicationModel.StartupTask",
                                                  IID_STARTUP_TASK_STATICS);
    auto testo = Hstring::da_utf8(id);
    Com<IAsyncOperation<IStartupTask*>> operazione;
    // The order matters: the factory and the string are checked before either is used in GetAsync.
    if (!statiche || !testo || FAILED(statiche->GetAsync(testo->get(), operazione.indirizzo())) ||
        !operazione) {
        return nullptr;
    }
    Com<IStartupTask> attivita;
    if (FAILED(attendi(operazione.get(), IID_COMPLETAMENTO_STARTUP_TASK, attivita.indirizzo())) ||
        !attivita) {
        return nullptr;
    }
    return std::make_unique<AttivitaAvvioWinrt>(std::move(attivita));
}

}  // namespace winrt

std::unique_ptr<AttivitaAvvio> attivita_avvio(std::string_view id) {
    if (!winrt::ha_identita_pacchetto()) return nullptr;
    // Running out of memory is answered like a missing task; other exceptions pass through.
    try {
        return winrt::cerca_attivita_avvio(id);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace lumora::sistema
