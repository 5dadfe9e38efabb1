// The hand-declared Windows Runtime layer: strings, the wait for an asynchronous
// operation (against operations made here), the apartment retry, the toast's
// activation handler, the factory cache, and the services' entry points failing
// cleanly where the runtime classes are missing.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "sistema/avvio.hpp"
#include "sistema/notifiche.hpp"
#include "sistema/store.hpp"
#include "sistema/win32/winrt.hpp"

namespace {

using namespace lumora::sistema;
using namespace lumora::sistema::winrt;

/// Under Wine the runtime classes in use are not registered and the user is never busy.
/// The error of a call made at the wrong moment of an operation's life.
constexpr HRESULT E_CHIAMATA_FUORI_TEMPO = static_cast<HRESULT>(0x8000000E);

// Wine's ntdll exports wine_get_version and the one of Windows does not, so looking the name up is
// enough. GetModuleHandleW takes no reference on the module, hence nothing has to be freed.
bool sotto_wine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// ------------------------------------------------------------------ strings

TEST(StringheRuntime, UnTestoAttraversaUnaStringaDelRuntimeIntatto) {
    // The last case needs its explicit length: 5 bytes of "prima", the NUL and 4 of "dopo" make
    // 10. Built from the literal alone, the string would stop at the NUL and the case would test
    // only "prima".
    const std::vector<std::string> casi = {
        "",
        "apri",
        "letta:abc_DEF-123",
        "Caff\xC3\xA8 \xC3\xA0 tutti",     // two-byte characters
        "\xE2\x82\xAC 5",                  // three bytes
        "nota \xF0\x9F\x8E\xB5 musicale",  // outside the BMP: a surrogate pair
        std::string("prima\0dopo", 10),    // an embedded NUL is part of the text
    };
    for (const std::string& testo : casi) {
        auto h = Hstring::da_utf8(testo);
        ASSERT_TRUE(h.has_value()) << testo;
        EXPECT_EQ(h->testo(), testo);
    }
}

TEST(StringheRuntime, IlTestoMalformatoDiventaCarattereSostitutivo) {
    // The literal is split because a hexadecimal escape takes every hex digit that follows:
    // written together, the b would become part of the escape.
    auto h = Hstring::da_utf8(
        "a\xFF"
        "b");
    ASSERT_TRUE(h.has_value());
    // The single invalid byte becomes one U+FFFD, which is EF BF BD in UTF-8, and the letters on
    // both sides survive.
    EXPECT_EQ(h->testo(),
              "a\xEF\xBF\xBD"
              "b");
}

TEST(StringheRuntime, UnaStringaSpostataNonVieneLiberataDueVolte) {
    auto h = Hstring::da_utf8("uno");
    ASSERT_TRUE(h.has_value());
    // Ownership passes from h to a and then to b, once by move construction and once by move
    // assignment. The source must be left null, or two destructors would free the same string.
    Hstring a = std::move(*h);
    Hstring b;
    b = std::move(a);
    EXPECT_EQ(a.get(), nullptr);
    EXPECT_EQ(b.testo(), "uno");
    b = std::move(b);  // self-move keeps the string
    EXPECT_EQ(b.testo(), "uno");
}

// ------------------------------------------------------------------ awaiting

/// How the operation made by the test behaves.
enum class Svolgimento {
    GiaFinita,       ///< already ended when asked
    FinisceDopo,     ///< ends on another thread after the handler is set
    FinisceSubito,   ///< ends inside put_Completed (it ended just before)
    RifiutaGestore,  ///< put_Completed fails
    NonFinisceMai,   ///< signals the handler but stays Started
};

/// IAsyncOperation<StartupTaskState> and IAsyncInfo, as Windows' operations behave.
class OperazioneFinta final : public IAsyncOperation<StartupTaskState>, public IAsyncInfo {
public:
    OperazioneFinta(Svolgimento svolgimento, AsyncStatus fine, HRESULT errore,
                    StartupTaskState risultato)
        : svolgimento_(svolgimento), fine_(fine), errore_(errore), risultato_(risultato) {
        // Only an operation that has already ended starts in its final state. The others start as
        // Started and can reach fine_ only through concludi.
        stato_ = svolgimento == Svolgimento::GiaFinita ? fine : AsyncStatus::Started;
    }
    // The thread must be joined before the members go away: it uses this object, and destroying a
    // joinable std::thread ends the process. Any handler still held is released as well.
    ~OperazioneFinta() { (void)lascia_gestore(); }

    /// Waits for the completing thread.
    void aspetta_lavoro() {
        // The check makes repeated calls harmless, and also covers the behaviours that never start
        // a thread.
        if (lavoro_.joinable()) lavoro_.join();
    }
    /// Releases the handler as an operation does when it is done with it; gives the
    /// handler's remaining count, or -1 when no handler was set.
    long lascia_gestore() {
        // Joining comes first because the worker calls the handler through gestore_; releasing it
        // earlier could pull it away during Invoke.
        aspetta_lavoro();
        if (gestore_ == nullptr) return -1;
        // The member is cleared before Release, so the destructor finds null and does not give the
        // same reference back twice.
        return static_cast<long>(std::exchange(gestore_, nullptr)->Release());
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** r) override {
        if (r == nullptr) return E_POINTER;
        *r = nullptr;
        // The object has two interface bases, each with its own IUnknown part, so the cast decides
        // which pointer goes out. IUnknown and IInspectable are answered through the operation
        // side every time, which keeps the object's COM identity stable.
        if (stessa_guid(iid, IID_ASYNC_INFO)) {
            *r = static_cast<IAsyncInfo*>(this);
        } else if (stessa_guid(iid, IID_UNKNOWN) || stessa_guid(iid, IID_INSPECTABLE)) {
            *r = static_cast<IAsyncOperation<StartupTaskState>*>(this);
        } else {
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++riferimenti; }
    // Reaching zero deletes nothing. The count exists so that the tests can check that it is back
    // at its initial 1.
    ULONG STDMETHODCALLTYPE Release() override {
        return --riferimenti;
    }  // lives on the test's stack
    HRESULT STDMETHODCALLTYPE GetIids(ULONG*, IID**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetRuntimeClassName(HSTRING*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTrustLevel(TrustLevel*) override { return E_NOTIMPL; }

    HRESULT STDMETHODCALLTYPE
    put_Completed(IAsyncOperationCompletedHandler<StartupTaskState>* g) override {
        // Counted before the refusal below, so an attempt that fails is visible too.
        ++impostazioni;
        // Leaves before AddRef: a refused handler is not kept, so there is no reference to give
        // back later.
        if (svolgimento_ == Svolgimento::RifiutaGestore) return E_CHIAMATA_FUORI_TEMPO;
        // This reference belongs to gestore_ and is returned in lascia_gestore. The pointer is
        // stored before either path to concludi, which calls through it.
        g->AddRef();
        gestore_ = g;
        // What an operation asks of a handler before keeping it.
        IUnknown* q = nullptr;
        // Only the success of the question matters. The reference that comes with a positive
        // answer is given back at once, so it does not disturb the handler's count checked later.
        agile = SUCCEEDED(g->QueryInterface(IID_AGILE_OBJECT, reinterpret_cast<void**>(&q)));
        if (q) q->Release();
        // Cleared again so that a failing second question cannot lead to another Release of the
        // first pointer.
        q = nullptr;
        propria_interfaccia = SUCCEEDED(
            g->QueryInterface(IID_COMPLETAMENTO_STARTUP_TASK_STATE, reinterpret_cast<void**>(&q)));
        if (q) q->Release();

        // Here the handler is invoked on the caller's own thread, before put_Completed has
        // returned. The waiting code must therefore cope with a signal that arrives before it
        // begins to wait.
        if (svolgimento_ == Svolgimento::FinisceSubito) {
            concludi();
        } else {
            lavoro_ = std::thread([this] {
                // The pause gives the caller time to return from put_Completed and start waiting,
                // so that the signal normally comes from another thread during the wait.
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
                concludi();
            });
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE
    get_Completed(IAsyncOperationCompletedHandler<StartupTaskState>**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetResults(StartupTaskState* r) override {
        // Counted before the status check, so a read asked at the wrong time also shows up in the
        // test's expected count of 0 or 1.
        ++letture;
        if (stato_ != AsyncStatus::Completed) return E_CHIAMATA_FUORI_TEMPO;
        *r = risultato_;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE get_Id(UINT32* id) override {
        *id = 1;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Status(AsyncStatus* s) override {
        *s = stato_;
        return S_OK;
    }
    // The stored error is shown only in the Error state. With errore_ set to S_OK the operation
    // reports an error without a reason, which is the "errore senza codice" case.
    HRESULT STDMETHODCALLTYPE get_ErrorCode(HRESULT* e) override {
        *e = stato_ == AsyncStatus::Error ? errore_ : S_OK;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Cancel() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Close() override { return S_OK; }

    // Starts at 1 for the test that owns the object. It is atomic because the handler runs on the
    // worker thread and may touch references there.
    std::atomic<ULONG> riferimenti{1};
    int impostazioni = 0;
    int letture = 0;
    bool agile = false;
    bool propria_interfaccia = false;

private:
    void concludi() {
        // The state is stored before the handler is called, so whoever wakes up on the signal
        // already reads the final state. With NonFinisceMai it stays Started, and the handler is
        // told just that.
        if (svolgimento_ != Svolgimento::NonFinisceMai) stato_ = fine_;
        gestore_->Invoke(this, stato_);
    }

    Svolgimento svolgimento_;
    AsyncStatus fine_;
    HRESULT errore_;
    StartupTaskState risultato_;
    // Atomic because the worker thread writes it while the thread that waits may ask for it
    // through get_Status.
    std::atomic<AsyncStatus> stato_;
    IAsyncOperationCompletedHandler<StartupTaskState>* gestore_ = nullptr;
    std::thread lavoro_;
};

TEST(AttesaOperazione, AspettaLaFineELeggeIlRisultatoOLErrore) {
    struct Caso {
        const char* nome;
        Svolgimento svolgimento;
        AsyncStatus fine;
        HRESULT errore;
        HRESULT atteso;
        bool legge;  ///< GetResults is asked
    };
    // The last rows fix how endings without a usable code are translated: Error with S_OK must
    // become E_FAIL, Canceled becomes E_ABORT, and a signal from an operation still Started
    // becomes E_UNEXPECTED. A refusal by put_Completed passes through unchanged.
    const std::vector<Caso> casi = {
        {"gia finita", Svolgimento::GiaFinita, AsyncStatus::Completed, S_OK, S_OK, true},
        {"finisce dopo", Svolgimento::FinisceDopo, AsyncStatus::Completed, S_OK, S_OK, true},
        {"finisce subito", Svolgimento::FinisceSubito, AsyncStatus::Completed, S_OK, S_OK, true},
        {"errore dopo", Svolgimento::FinisceDopo, AsyncStatus::Error, E_ACCESSDENIED,
         E_ACCESSDENIED, false},
        {"gia in errore", Svolgimento::GiaFinita, AsyncStatus::Error,
         HRESULT_FROM_WIN32(ERROR_NOT_FOUND), HRESULT_FROM_WIN32(ERROR_NOT_FOUND), false},
        {"errore senza codice", Svolgimento::FinisceDopo, AsyncStatus::Error, S_OK, E_FAIL, false},
        {"annullata", Svolgimento::FinisceDopo, AsyncStatus::Canceled, S_OK, E_ABORT, false},
        {"gestore rifiutato", Svolgimento::RifiutaGestore, AsyncStatus::Completed, S_OK,
         E_CHIAMATA_FUORI_TEMPO, false},
        {"segnala ma non finisce", Svolgimento::NonFinisceMai, AsyncStatus::Completed, S_OK,
         E_UNEXPECTED, false},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.nome);
        // Differs from the EnabledByPolicy that the operation holds, so a result that was never
        // written cannot pass for a good one.
        StartupTaskState risultato = StartupTaskState::Disabled;
        {
            OperazioneFinta op(caso.svolgimento, caso.fine, caso.errore,
                               StartupTaskState::EnabledByPolicy);
            const HRESULT hr =
                attendi<StartupTaskState>(&op, IID_COMPLETAMENTO_STARTUP_TASK_STATE, &risultato);
            EXPECT_EQ(hr, caso.atteso);
            // GetResults must be asked exactly once after a good end, and not at all after an
            // error, a cancellation or a signal without an end.
            EXPECT_EQ(op.letture, caso.legge ? 1 : 0);
            if (caso.legge) {
                EXPECT_EQ(risultato, StartupTaskState::EnabledByPolicy);
            }
            if (caso.svolgimento == Svolgimento::GiaFinita) {
                // An operation that has ended needs no handler, so put_Completed must not even be
                // tried.
                EXPECT_EQ(op.impostazioni, 0);
            }
            // Once the operation lets its handler go, nothing else holds it.
            if (op.impostazioni == 1 && caso.svolgimento != Svolgimento::RifiutaGestore) {
                // The worker is joined inside this call, so its Invoke has returned before the
                // count is read. A refused handler is excluded above because impostazioni is 1
                // there too, while nothing was kept and the answer would be -1.
                EXPECT_EQ(op.lascia_gestore(), 0);
            }
            EXPECT_EQ(op.riferimenti.load(), 1u);  // every reference taken was given back
        }
    }
}

TEST(AttesaOperazione, IlGestoreEAgile) {
    for (const Svolgimento s : {Svolgimento::FinisceDopo, Svolgimento::FinisceSubito}) {
        StartupTaskState risultato = StartupTaskState::Disabled;
        OperazioneFinta op(s, AsyncStatus::Completed, S_OK, StartupTaskState::Enabled);
        ASSERT_EQ(attendi<StartupTaskState>(&op, IID_COMPLETAMENTO_STARTUP_TASK_STATE, &risultato),
                  S_OK);
        EXPECT_EQ(risultato, StartupTaskState::Enabled);
        // The wait may end as soon as the handler signals, while the worker is still returning
        // from Invoke. Joining here lets it finish before the checks; for FinisceSubito there is
        // no thread and the call does nothing.
        op.aspetta_lavoro();
        EXPECT_EQ(op.impostazioni, 1);
        // Windows may call it on any thread, and asks for its delegate interface.
        EXPECT_TRUE(op.agile);
        EXPECT_TRUE(op.propria_interfaccia);
    }
}

TEST(AttesaOperazione, AncheDaUnAppartamentoAThreadSingolo) {
    // A thread in a single-threaded apartment, as a window's thread is.
    HRESULT esito = E_FAIL;
    StartupTaskState risultato = StartupTaskState::Disabled;
    OperazioneFinta op(Svolgimento::FinisceDopo, AsyncStatus::Completed, S_OK,
                       StartupTaskState::DisabledByUser);
    // The apartment belongs to a thread made for this test, so the main test thread keeps its own
    // COM state. The immediate join also makes the captured locals outlive their use.
    std::thread([&] {
        const HRESULT iniziato = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        esito = attendi<StartupTaskState>(&op, IID_COMPLETAMENTO_STARTUP_TASK_STATE, &risultato);
        // A successful CoInitializeEx, S_FALSE included, needs its own CoUninitialize; a failed
        // one must not have any.
        if (SUCCEEDED(iniziato)) CoUninitialize();
    }).join();
    EXPECT_EQ(esito, S_OK);
    EXPECT_EQ(risultato, StartupTaskState::DisabledByUser);
}

TEST(AttesaOperazione, ArgomentiMancanti) {
    StartupTaskState risultato{};
    EXPECT_EQ(attendi<StartupTaskState>(nullptr, IID_COMPLETAMENTO_STARTUP_TASK_STATE, &risultato),
              E_POINTER);
    // The operation has already ended well, so the missing place for the result is the only
    // possible cause of the failure below.
    OperazioneFinta op(Svolgimento::GiaFinita, AsyncStatus::Completed, S_OK,
                       StartupTaskState::Enabled);
    EXPECT_EQ(attendi<StartupTaskState>(&op, IID_COMPLETAMENTO_STARTUP_TASK_STATE, nullptr),
              E_POINTER);
}

// ------------------------------------------------------------------ apartment

TEST(Appartamento, SenzaCOMSiEntraNellMTAESiRiprovaUnaVolta) {
    struct Caso {
        const char* nome;
        std::vector<HRESULT> risposte;
        HRESULT atteso;
        int tentativi;
    };
    // Only CO_E_NOTINITIALIZED earns a second attempt, and only one. In "una sola ripresa" the
    // first two answers are used, the second is returned as it is, and the S_OK in third place is
    // never reached: two attempts in all.
    const std::vector<Caso> casi = {
        {"riesce subito", {S_OK}, S_OK, 1},
        {"classe mancante", {REGDB_E_CLASSNOTREG}, REGDB_E_CLASSNOTREG, 1},
        {"COM da iniziare", {CO_E_NOTINITIALIZED, S_OK}, S_OK, 2},
        {"una sola ripresa",
         {CO_E_NOTINITIALIZED, CO_E_NOTINITIALIZED, S_OK},
         CO_E_NOTINITIALIZED,
         2},
        {"poi un altro errore", {CO_E_NOTINITIALIZED, E_ACCESSDENIED}, E_ACCESSDENIED, 2},
    };
    const FunzioniRuntime* f = funzioni_runtime();
    ASSERT_NE(f, nullptr);
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.nome);
        int tentativi = 0;
        HRESULT esito = E_FAIL;
        // Stays E_FAIL when there is no second attempt, which is why it is checked only for the
        // cases that expect two.
        HRESULT appartamento_alla_ripresa = E_FAIL;
        // A thread of its own, which never initialised COM.
        std::thread([&] {
            esito = con_appartamento([&]() -> HRESULT {
                // The counter goes up at the end of each call, so 1 here means the second attempt.
                // The apartment is inspected at that point because the retry must already run
                // inside it, not merely enter it afterwards.
                if (tentativi == 1) {
                    int tipo = -1;
                    int qualificatore = -1;
                    appartamento_alla_ripresa = f->get_apartment_type(&tipo, &qualificatore);
                    if (SUCCEEDED(appartamento_alla_ripresa)) {
                        EXPECT_EQ(tipo, 1);  // APTTYPE_MTA
                    }
                }
                // The attempt number picks the answer: the first call reads position 0 and the
                // retry position 1.
                const HRESULT risposta = caso.risposte[static_cast<std::size_t>(tentativi)];
                ++tentativi;
                return risposta;
            });
        }).join();
        EXPECT_EQ(esito, caso.atteso);
        EXPECT_EQ(tentativi, caso.tentativi);
        if (caso.tentativi == 2) {
            EXPECT_EQ(appartamento_alla_ripresa, S_OK);
        }
    }
}

TEST(Appartamento, UnaFabbricaAgileEConservataEVaBeneDaOgniThread) {
    // A class Wine provides too; on Windows it exists since Windows 8.
    constexpr const wchar_t* CLASSE = L"Windows.System.UserProfile.GlobalizationPreferences";
    Com<IInspectable> prima;
    HRESULT hr = E_FAIL;
    // The factory is obtained on a thread that ends straight away, so what it needs to stay usable
    // cannot depend on that thread.
    std::thread([&] { prima = fabbrica<IInspectable>(CLASSE, IID_INSPECTABLE, &hr); }).join();
    if (FAILED(hr)) GTEST_SKIP() << "class not available here: " << std::hex << hr;
    // Whether one pointer may serve all threads depends on the class, so the factory itself is
    // asked. The identity checks at the end apply only if it answers as agile.
    const bool agile = static_cast<bool>(chiedi<IUnknown>(prima, IID_AGILE_OBJECT));

    Com<IInspectable> seconda;
    HRESULT appartamento = E_FAIL;
    std::thread([&] {
        seconda = fabbrica<IInspectable>(CLASSE, IID_INSPECTABLE, &hr);
        int tipo = 0;
        int qualificatore = 0;
        // CoGetApartmentType style calls fail on a thread that has no apartment. Success here
        // shows that the second thread is covered even though this test never initialised COM on
        // it.
        appartamento = funzioni_runtime()->get_apartment_type(&tipo, &qualificatore);
    }).join();
    ASSERT_EQ(hr, S_OK);
    ASSERT_TRUE(seconda);
    if (agile) {
        EXPECT_EQ(prima.get(), seconda.get());
        // A thread that gets a kept factory is in the process's apartment.
        EXPECT_EQ(appartamento, S_OK);
    }
}

TEST(Appartamento, UnaClasseMancanteNonVieneConservata) {
    // The second round would reveal a failure remembered from the first: both must give an empty
    // factory and the same error.
    for (int volta = 0; volta < 2; ++volta) {
        // Starts as a success so that the expected error has to be written by the call.
        HRESULT hr = S_OK;
        auto f = fabbrica<IInspectable>(L"Lumora.Prova.ClasseCheNonEsiste", IID_INSPECTABLE, &hr);
        EXPECT_FALSE(f);
        EXPECT_EQ(hr, REGDB_E_CLASSNOTREG);
    }
    // A missing place for the result must be refused with E_POINTER, whichever class is asked for.
    void** nulla = nullptr;
    EXPECT_EQ(fabbrica(L"Windows.Foundation.Uri", IID_INSPECTABLE, nulla), E_POINTER);
}

// ------------------------------------------------------------------ toast activation

/// The activation's arguments as Windows hands them over.
class ArgomentiFinti final : public IToastActivatedEventArgs {
public:
    // The two flags break one step each: without con_interfaccia the arguments do not answer for
    // their own interface, and without lettura_riesce the interface is there but reading the text
    // fails.
    ArgomentiFinti(std::string testo, bool con_interfaccia, bool lettura_riesce)
        : testo_(std::move(testo)),
          con_interfaccia_(con_interfaccia),
          lettura_riesce_(lettura_riesce) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** r) override {
        *r = nullptr;
        // The two basic interfaces are answered in every case, so with con_interfaccia_ off the
        // object still looks like a valid one that merely carries no toast arguments.
        if (stessa_guid(iid, IID_UNKNOWN) || stessa_guid(iid, IID_INSPECTABLE) ||
            (con_interfaccia_ && stessa_guid(iid, IID_TOAST_ACTIVATED_EVENT_ARGS))) {
            *r = static_cast<IToastActivatedEventArgs*>(this);
            AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++riferimenti; }
    ULONG STDMETHODCALLTYPE Release() override { return --riferimenti; }
    HRESULT STDMETHODCALLTYPE GetIids(ULONG*, IID**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetRuntimeClassName(HSTRING*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTrustLevel(TrustLevel*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Arguments(HSTRING* argomenti) override {
        if (!lettura_riesce_) return E_FAIL;
        auto h = Hstring::da_utf8(testo_);
        if (!h) return E_OUTOFMEMORY;
        *argomenti = h->cedi();  // the caller owns it
        return S_OK;
    }
    std::atomic<ULONG> riferimenti{1};

private:
    std::string testo_;
    bool con_interfaccia_;
    bool lettura_riesce_;
};

TEST(AttivazioneToast, LArgomentoArrivaAlClienteOApriSenzaArgomento) {
    struct Caso {
        const char* nome;
        bool con_argomenti;
        std::string testo;
        bool con_interfaccia;
        bool lettura_riesce;
        std::string atteso;
    };
    // Anything that yields no text must end as "apri": an empty string, no object, a missing
    // interface or a failed read. The last two rows hold "dopo" on purpose, so that a text leaking
    // through despite the failure would be noticed.
    const std::vector<Caso> casi = {
        {"pulsante apri", true, "apri", true, true, "apri"},
        {"segna come letta", true, "letta:abc-1_2", true, true, "letta:abc-1_2"},
        {"tra un'ora", true, "dopo", true, true, "dopo"},
        {"testo non ASCII", true, "letta:\xC3\xA8", true, true, "letta:\xC3\xA8"},
        {"clic sul corpo", true, "", true, true, "apri"},
        {"nessun argomento", false, "", true, true, "apri"},
        {"interfaccia mancante", true, "dopo", false, true, "apri"},
        {"lettura fallita", true, "dopo", true, false, "apri"},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.nome);
        std::vector<std::string> ricevuti;
        auto gestore =
            crea_gestore_attivazione([&](const std::string& a) { ricevuti.push_back(a); });
        ASSERT_TRUE(gestore);
        ArgomentiFinti argomenti(caso.testo, caso.con_interfaccia, caso.lettura_riesce);
        EXPECT_EQ(gestore->Invoke(nullptr, caso.con_argomenti ? &argomenti : nullptr), S_OK);
        // Comparing the whole list checks the number of calls as well: exactly one, with the
        // expected text.
        EXPECT_EQ(ricevuti, std::vector<std::string>{caso.atteso});
        EXPECT_EQ(argomenti.riferimenti.load(), 1u);  // every reference taken was given back
    }
}

TEST(AttivazioneToast, UnErroreDelClienteNonTornaAWindows) {
    // Invoke is called from outside through COM, where a C++ exception must not cross the
    // boundary. The handler has to swallow it and still answer S_OK.
    auto gestore =
        crea_gestore_attivazione([](const std::string&) { throw std::runtime_error("guasto"); });
    ASSERT_TRUE(gestore);
    EXPECT_EQ(gestore->Invoke(nullptr, nullptr), S_OK);
    // An empty callback is accepted at creation, and an activation then does nothing and succeeds.
    auto vuoto = crea_gestore_attivazione(nullptr);
    ASSERT_TRUE(vuoto);
    EXPECT_EQ(vuoto->Invoke(nullptr, nullptr), S_OK);
}

TEST(AttivazioneToast, InterfacceDelGestore) {
    auto gestore = crea_gestore_attivazione([](const std::string&) {});
    ASSERT_TRUE(gestore);
    IUnknown* io = gestore.get();

    struct Caso {
        const char* nome;
        GUID iid;
        HRESULT atteso;
        bool se_stesso;  ///< the handler itself comes back
    };
    const GUID IID_A_CASO = {0x12345678, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};
    // IMarshal succeeds but with a different pointer, since another object supplies it.
    // IInspectable is refused because the handler is a delegate, and those extend IUnknown
    // directly.
    const std::vector<Caso> casi = {
        {"IUnknown", IID_UNKNOWN, S_OK, true},
        {"IAgileObject", IID_AGILE_OBJECT, S_OK, true},
        {"delegato", IID_GESTORE_ATTIVAZIONE_TOAST, S_OK, true},
        {"IMarshal", IID_MARSHAL, S_OK, false},
        {"IInspectable", IID_INSPECTABLE, E_NOINTERFACE, false},
        {"altro", IID_A_CASO, E_NOINTERFACE, false},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.nome);
        // A non-null marker that is never followed. After a failure the pointer must be null, and
        // starting from null would hide a QueryInterface that forgot to clear it.
        void* risultato = reinterpret_cast<void*>(0x1);
        EXPECT_EQ(io->QueryInterface(caso.iid, &risultato), caso.atteso);
        if (FAILED(caso.atteso)) {
            EXPECT_EQ(risultato, nullptr);
            continue;
        }
        ASSERT_NE(risultato, nullptr);
        if (caso.se_stesso) {
            EXPECT_EQ(risultato, static_cast<void*>(io));
        }
        // The marshaler answers IUnknown with the handler: it is aggregated.
        IUnknown* ottenuto = static_cast<IUnknown*>(risultato);
        void* identita = nullptr;
        // COM identity demands that every interface of an object lead to the same IUnknown
        // pointer, the one from the marshaler included.
        ASSERT_EQ(ottenuto->QueryInterface(IID_UNKNOWN, &identita), S_OK);
        EXPECT_EQ(identita, static_cast<void*>(io));
        // Two references are open at this point, one from each successful QueryInterface, and both
        // must go back before the next case.
        static_cast<IUnknown*>(identita)->Release();
        ottenuto->Release();
    }
    EXPECT_EQ(io->QueryInterface(IID_UNKNOWN, nullptr), E_POINTER);
}

TEST(AttivazioneToast, IlClienteVivePerQuantoVivonoIRiferimenti) {
    // The use count works as a probe for the callback's life: 1 for this variable, and 2 while the
    // handler keeps the lambda that captured a copy.
    auto tenuto = std::make_shared<int>(7);
    int chiamate = 0;
    auto gestore =
        crea_gestore_attivazione([tenuto, &chiamate](const std::string&) { ++chiamate; });
    ASSERT_TRUE(gestore);
    // A raw pointer, so that the count is moved only by the explicit calls below. It stays valid
    // after gestore lets go thanks to the AddRef that follows.
    IGestoreAttivazioneToast* grezzo = gestore.get();
    EXPECT_EQ(grezzo->AddRef(), 2u);  // the reference Windows holds on the toast
    gestore.reimposta();              // the client's list lets its description go
    EXPECT_EQ(tenuto.use_count(), 2);
    EXPECT_EQ(grezzo->Invoke(nullptr, nullptr), S_OK);  // a late click still arrives
    EXPECT_EQ(chiamate, 1);
    // The count goes from 2 to 1 with reimposta and from 1 to 0 here, which destroys the handler.
    // The raw pointer must not be used after this line.
    EXPECT_EQ(grezzo->Release(), 0u);
    EXPECT_EQ(tenuto.use_count(), 1);  // the client's callback went with the handler
}

// ------------------------------------------------------------------ entry points

TEST(Servizi, SenzaLeClassiDelRuntimeOgniIngressoFallisceInModoPulito) {
    // Without a package identity the Store and the start-up task are never asked.
    EXPECT_EQ(aggiornamenti_store_in_attesa(), std::nullopt);
    EXPECT_EQ(attivita_avvio("AvvioLumoraOrzet"), nullptr);
    EXPECT_FALSE(ha_identita_pacchetto());

    // The skip leaves the test at this point, so the checks above run everywhere and those below
    // only under Wine.
    if (!sotto_wine()) GTEST_SKIP() << "the runtime classes exist on Windows";
    // The runtime's classes answer "class not registered".
    EXPECT_EQ(interroga_store(), std::nullopt);
    EXPECT_EQ(cerca_attivita_avvio("AvvioLumoraOrzet"), nullptr);

    auto servizio = crea_servizio_toast("Lumora");
    ASSERT_TRUE(servizio);
    Toast toast;
    toast.identita = "Lumora.Prova";
    toast.titolo = "Titolo";
    toast.corpo = "Corpo";
    toast.pulsanti = {{"Apri", "apri"}, {"Tra un'ora", "dopo"}};
    bool chiamato = false;
    // The flag is captured by reference to prove that a toast which could not be shown never calls
    // its client.
    toast.su_attivazione = [&](const std::string&) { chiamato = true; };
    // False: the client falls back to the plain notification.
    const lumora::util::Esito rifiutato = servizio->mostra(toast);
    // The text check that follows uses rfind from position 0, which means "starts with", so
    // whatever comes after the code is free to vary. The code itself, 0x80040154, is
    // REGDB_E_CLASSNOTREG.
    EXPECT_FALSE(rifiutato.ok());
    // Why: the runtime's XML document, the first class asked for, is not there.
    EXPECT_EQ(rifiutato.testo().rfind("the runtime's XML document failed: HRESULT 0x80040154", 0),
              0u)
        << rifiutato.testo();
    EXPECT_FALSE(servizio->mostra(toast).ok());  // and again: nothing was left half set up
    EXPECT_FALSE(chiamato);
    EXPECT_FALSE(servizio->utente_occupato());
}

// Only the states 2, 3 and 4 count as busy. The final row, 0, lies outside the named states and
// must be taken as not busy, so an unknown answer does not hold notifications back.
TEST(Servizi, StatiOccupati) {
    struct Caso {
        int stato;
        bool occupato;
    };
    // not present, busy, Direct3D full screen, presentation, accepts, quiet time, app full screen
    const std::vector<Caso> casi = {{1, false}, {2, true},  {3, true},  {4, true},
                                    {5, false}, {6, false}, {7, false}, {0, false}};
    for (const Caso& caso : casi)
        EXPECT_EQ(stato_occupato(caso.stato), caso.occupato) << caso.stato;
}

}  // namespace
