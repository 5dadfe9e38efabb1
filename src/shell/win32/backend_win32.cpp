/*
 * Runs the UI thread of the shell on Windows and owns its start and its end. avvia prepares the
 * queue, the COM apartment and the icons; esegui_ciclo then runs messages until termina asks the
 * loop to leave, takes down windows and tray icons, and last of all starts the program again if
 * riavvia left arguments. Windows and tray icons share one Condiviso with the backend, and its
 * core pointer is set by avvia and cleared by the destructor. The exit flag and code are atomics,
 * while the restart arguments and the list of tray icons sit behind one mutex.
 */
#include "shell/win32/backend_win32.hpp"

#include <windows.h>
#include <objbase.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <optional>
#include <vector>

#include "shell/verifica_thread.hpp"
#include "shell/win32/finestra_win32.hpp"
#include "shell/win32/interno.hpp"
#include "shell/win32/sonda_menu.hpp"
#include "shell/win32/tray_win32.hpp"
#include "sistema/win32/testo_win.hpp"
#include "util/fatale.hpp"

namespace lumora::shell::win32 {

namespace {

/// One argument quoted so that the C runtime's command-line parser gives it back.
std::wstring argomento_quotato(const std::wstring& a) {
    // An argument without blanks or quotes goes unchanged, backslashes included. An empty one
    // still needs its quotes, or it would vanish from the command line and shift those after it.
    if (!a.empty() && a.find_first_of(L" \t\n\v\"") == std::wstring::npos) return a;
    std::wstring q = L"\"";
    std::size_t barre = 0;
    for (const wchar_t c : a) {
        if (c == L'\\') {
            ++barre;
            continue;
        }
        if (c == L'"') {
            // Backslashes are special to the parser only in front of a quote: they are doubled,
            // and one more escapes the quote itself. One backslash and a quote come out as three
            // backslashes and a quote.
            q.append(barre * 2 + 1, L'\\');
        } else {
            // Before an ordinary character backslashes are literal, so the one in C:\my dir stays
            // single.
            q.append(barre, L'\\');
        }
        barre = 0;
        q.push_back(c);
    }
    q.append(barre * 2, L'\\');
    q.push_back(L'"');
    return q;
}

class BackendWin32 final : public Backend {
public:
    explicit BackendWin32(OpzioniWin32 opzioni) : condiviso_(std::make_shared<Condiviso>()) {
        condiviso_->fabbrica = std::move(opzioni.fabbrica_contenuto);
        if (!condiviso_->fabbrica) condiviso_->fabbrica = fabbrica_memoria();
    }

    ~BackendWin32() override {
        condiviso_->ui.chiudi();
        condiviso_->nucleo = nullptr;
        // What the factory holds of the engine goes while the apartment is still there.
        condiviso_->fabbrica = nullptr;
        // Balances only a successful CoInitializeEx. S_FALSE, an apartment already there, counts
        // as success and needs its CoUninitialize too.
        if (com_) CoUninitialize();
    }

    Esito avvia(Nucleo& nucleo) override {
        // Without the manifest (the tests' programs) the awareness is asked here.
        SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
        // A queue that cannot start ends here, before COM is entered, so com_ stays false and the
        // destructor has no apartment to leave.
        if (Esito e = condiviso_->ui.avvia(); !e) return e;
        // The web content's engine wants a single-threaded apartment on the UI thread.
        com_ =
            SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE));
        condiviso_->nucleo = &nucleo;
        // Without a default icon both handles stay empty, and FinestraWin32::costruisci then
        // leaves a window the icon of its class.
        if (const auto& icona = nucleo.contesto().icona_predefinita) {
            condiviso_->icona_grande =
                sistema::win32::icona_da_rgba(*icona, GetSystemMetrics(SM_CXICON));
            condiviso_->icona_piccola =
                sistema::win32::icona_da_rgba(*icona, GetSystemMetrics(SM_CXSMICON));
        }
        // A probe registered before (a test's) stays.
        (void)nucleo.registra_stato(std::type_index(typeid(SondaMenu)),
                                    std::static_pointer_cast<void>(crea_sonda_menu()));
        return {};
    }

    Risultato<FinestraNativaPtr> crea_finestra(const ImpostazioniFinestra& impostazioni,
                                               std::weak_ptr<Finestra> involucro) override {
        LUMORA_SOLO_THREAD_UI(condiviso_->ui.su_thread_ui());
        // The object handed over has no system window yet: its constructor copies settings, and
        // FinestraWin32::costruisci makes the rest.
        return condiviso_->vive.crea(
            std::make_shared<FinestraWin32>(condiviso_, impostazioni, std::move(involucro)),
            impostazioni);
    }

    bool su_thread_ui() const override { return condiviso_->ui.su_thread_ui(); }

    bool posta_su_ui(std::function<void()> lavoro) override {
        return condiviso_->ui.posta(std::move(lavoro));
    }

    // If termina came before this call the loop is skipped, but the teardown below still runs and
    // the kept code is still returned.
    int esegui_ciclo(std::function<void()> all_avvio) override {
        // The setup runs before any other queued work.
        condiviso_->ui.posta_in_testa(std::move(all_avvio));
        // The code is the one termina kept, not WM_QUIT's.
        if (!terminato_.load()) (void)condiviso_->ui.ciclo();
        condiviso_->ui.chiudi();
        if (Nucleo* nucleo = condiviso_->nucleo) nucleo->ciclo_finito();

        // The application has ended: its windows and tray icons go with it.
        condiviso_->vive.distruggi_tutte();
        std::vector<std::shared_ptr<TrayWin32>> tray;
        {
            std::lock_guard lock(mutex_);
            // The list is swapped out under the lock so that rimuovi runs without it: crea_tray
            // takes the same mutex.
            tray.swap(tray_);
        }
        for (const auto& t : tray) t->rimuovi();
        std::optional<std::vector<std::string>> riavvio;
        {
            std::lock_guard lock(mutex_);
            riavvio = riavvio_;
        }
        // Comes last, so the new process starts after this one's windows and tray icons have been
        // taken down.
        if (riavvio) avvia_di_nuovo(*riavvio);
        return codice_.load();
    }

    void termina(int codice) override {
        // The first call wins, since exchange gives back the old value: termina(0) followed by
        // termina(3) still ends with 0.
        if (terminato_.exchange(true)) return;
        codice_ = codice;
        condiviso_->ui.esci();
    }

    void riavvia(const std::vector<std::string>& argomenti) override {
        {
            std::lock_guard lock(mutex_);
            // A restart asked for once an exit is under way changes nothing: the arguments are
            // dropped here and termina returns at once.
            if (!terminato_.load()) riavvio_ = argomenti;
        }
        termina(0);
    }

    Risultato<std::shared_ptr<IconaTray>> crea_tray(const ImpostazioniTray& impostazioni) override {
        Nucleo* nucleo = condiviso_->nucleo;
        if (!nucleo)
            return Risultato<std::shared_ptr<IconaTray>>::errore("the application has ended");
        // The handler holds the core weakly, so an icon does not keep the application alive and an
        // event that comes too late is dropped.
        std::weak_ptr<Nucleo> debole = nucleo->weak_from_this();
        auto su_evento = impostazioni.su_evento;
        auto gestore = [debole, su_evento](const EventoTray& evento) {
            const auto n = debole.lock();
            if (n && su_evento) su_evento(n->handle(), evento);
        };
        auto condiviso = condiviso_;
        // Two failures are kept apart: an empty result means that the queue did not run the work,
        // while an error inside it is costruisci's own.
        auto fatta = condiviso_->ui.esegui([&]() -> Risultato<std::shared_ptr<IconaTray>> {
            auto tray = std::make_shared<TrayWin32>(condiviso, impostazioni, gestore);
            if (Esito e = tray->costruisci(); !e)
                return Risultato<std::shared_ptr<IconaTray>>::errore(e.testo());
            {
                std::lock_guard lock(mutex_);
                // Listed only once built, so that esegui_ciclo can remove the icon at the end even
                // if the caller still holds it.
                tray_.push_back(tray);
            }
            return std::shared_ptr<IconaTray>(tray);
        });
        if (!fatta)
            return Risultato<std::shared_ptr<IconaTray>>::errore("the application has ended");
        return std::move(*fatta);
    }

    void errore_fatale(const std::string& testo) override { util::errore_fatale(testo); }

private:
    /// Starts the program again with these arguments (the program itself first).
    static void avvia_di_nuovo(const std::vector<std::string>& argomenti) {
        std::wstring programma(MAX_PATH, L'\0');
        for (;;) {
            // A path that does not fit is cut and the buffer's full size is returned, so n equal
            // to the size means trying again with twice the room: 260, 520, 1040. A smaller n is
            // the length without the terminator.
            const DWORD n =
                GetModuleFileNameW(nullptr, programma.data(), static_cast<DWORD>(programma.size()));
            if (n == 0) {
                std::fprintf(stderr, "restart: the program's path is unknown\n");
                return;
            }
            if (n < programma.size()) {
                programma.resize(n);
                break;
            }
            programma.resize(programma.size() * 2);
        }
        std::wstring riga = argomento_quotato(programma);
        // Starts at 1 because entry 0 is the program, already written from its real path; an empty
        // list therefore restarts it without arguments.
        for (std::size_t i = 1; i < argomenti.size(); ++i) {
            riga += L' ';
            riga += argomento_quotato(sistema::win32::utf8_a_utf16(argomenti[i]));
        }
        STARTUPINFOW avvio{};
        avvio.cb = sizeof(avvio);
        PROCESS_INFORMATION processo{};
        // CreateProcessW may write into the command line, hence riga.data() on a string of our
        // own. Passing the path separately spares the system from guessing where the program's
        // name ends.
        if (!CreateProcessW(programma.c_str(), riga.data(), nullptr, nullptr, FALSE, 0, nullptr,
                            nullptr, &avvio, &processo)) {
            std::fprintf(stderr, "restart: the program could not be started (error %lu)\n",
                         GetLastError());
            return;
        }
        // Nothing waits for the new process: both handles are taken over to be closed, which does
        // not end it.
        const sistema::win32::Maniglia thread(processo.hThread);
        const sistema::win32::Maniglia figlio(processo.hProcess);
    }

    // Windows and tray icons own this too, so it can outlive the backend; that is why the
    // destructor clears the core and the factory by hand.
    std::shared_ptr<Condiviso> condiviso_;
    bool com_ = false;
    // Guards riavvio_ and tray_.
    std::mutex mutex_;
    std::atomic<bool> terminato_{false};
    std::atomic<int> codice_{0};
    // Empty unless a restart was asked for before the exit.
    std::optional<std::vector<std::string>> riavvio_;
    std::vector<std::shared_ptr<TrayWin32>> tray_;
};

}  // namespace

}  // namespace lumora::shell::win32

namespace lumora::shell {

std::unique_ptr<Backend> crea_backend_win32(OpzioniWin32 opzioni) {
    return std::make_unique<win32::BackendWin32>(std::move(opzioni));
}

}  // namespace lumora::shell
