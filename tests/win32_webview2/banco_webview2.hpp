#pragma once
// What the WebView2 tests share: the stand-in runtime (runtime_finto.dll, built beside
// the test program) copied once into the folder layout of an installed runtime and of
// a loader beside a program, its test exports, and the runtime's registration in this
// prefix's registry.

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "runtime_registrato.hpp"
#include "shell/win32/webview2/webview2.hpp"
#include "supporto/cartelle.hpp"

namespace lumora::shell::win32::webview2::banco {

namespace fs = std::filesystem;

// ------------------------------------------------------------------ the stand-in runtime

/// The stand-in DLL loaded from one path, and its test exports.
struct Finto {
    HMODULE modulo = nullptr;
    const wchar_t* (*resoconto)() = nullptr;
    void (*azzera)() = nullptr;
    void (*solo_nomi)(BOOL) = nullptr;
    const wchar_t* (*ultimo)() = nullptr;
    void (*messaggio)(ICoreWebView2*, LPCWSTR, LPCWSTR) = nullptr;
    void (*richiesta)(ICoreWebView2*, LPCWSTR) = nullptr;
    void (*nuova_finestra)(ICoreWebView2*, LPCWSTR) = nullptr;
    void (*titolo)(ICoreWebView2*, LPCWSTR) = nullptr;
    void (*schermo_intero)(ICoreWebView2*, BOOL) = nullptr;
    void (*processo_fallito)(ICoreWebView2*, int) = nullptr;
    void (*tasto)(ICoreWebView2Controller*, int, UINT) = nullptr;
    void (*nuova_finestra_utente)(ICoreWebView2*, LPCWSTR, BOOL) = nullptr;
    void (*navigazione_pagina)(ICoreWebView2*, LPCWSTR, BOOL) = nullptr;
    void (*messaggio_testo)(ICoreWebView2*, LPCWSTR, LPCWSTR) = nullptr;
    ICoreWebView2Controller* (*controller_di)(HWND) = nullptr;
    const wchar_t* (*dato)(ICoreWebView2*, int, int) = nullptr;
    const wchar_t* (*scorretti)() = nullptr;
    void (*azzera_scorretti)() = nullptr;

    explicit Finto(const fs::path& dll) {
        modulo = LoadLibraryW(dll.c_str());
        if (modulo == nullptr) return;
        cerca(resoconto, "LumoraProvaResoconto");
        cerca(azzera, "LumoraProvaAzzera");
        cerca(solo_nomi, "LumoraProvaSoloNomi");
        cerca(ultimo, "LumoraProvaUltimoMetodo");
        cerca(messaggio, "LumoraProvaMessaggio");
        cerca(richiesta, "LumoraProvaRichiesta");
        cerca(nuova_finestra, "LumoraProvaNuovaFinestra");
        cerca(titolo, "LumoraProvaTitolo");
        cerca(schermo_intero, "LumoraProvaSchermoIntero");
        cerca(processo_fallito, "LumoraProvaProcessoFallito");
        cerca(tasto, "LumoraProvaTasto");
        cerca(nuova_finestra_utente, "LumoraProvaNuovaFinestraUtente");
        cerca(navigazione_pagina, "LumoraProvaNavigazionePagina");
        cerca(messaggio_testo, "LumoraProvaMessaggioTesto");
        cerca(controller_di, "LumoraProvaControllerDi");
        cerca(dato, "LumoraProvaDato");
        cerca(scorretti, "LumoraProvaScorretti");
        cerca(azzera_scorretti, "LumoraProvaAzzeraScorretti");
    }
    template <typename F>
    void cerca(F& funzione, const char* nome) {
        cerca_export(modulo, funzione, nome);
    }
    bool pronto() const {
        return resoconto && azzera && solo_nomi && ultimo && messaggio && richiesta &&
               nuova_finestra && titolo && schermo_intero && processo_fallito && tasto &&
               nuova_finestra_utente && navigazione_pagina && messaggio_testo && controller_di &&
               dato && scorretti && azzera_scorretti;
    }
    /// The start-up scripts (0), evaluated scripts (1) or posted messages (2) of `webview`.
    std::vector<std::wstring> dati(ICoreWebView2* webview, int tipo) const {
        std::vector<std::wstring> elenco;
        for (int i = 0;; ++i) {
            const wchar_t* voce = dato(webview, tipo, i);
            if (voce == nullptr) return elenco;
            elenco.emplace_back(voce);
        }
    }
    std::vector<std::wstring> righe() const {
        std::vector<std::wstring> righe;
        std::wistringstream testo(resoconto());
        for (std::wstring riga; std::getline(testo, riga);) righe.push_back(riga);
        return righe;
    }
};

/// Runs this thread's message loop until `fatto` holds or `secondi` have passed; whether
/// it held. The stand-in raises its events from the loop, as the runtime does.
template <typename F>
bool pompa_finche(F&& fatto, int secondi = 10) {
    const ULONGLONG fine = GetTickCount64() + static_cast<ULONGLONG>(secondi) * 1000;
    while (!fatto()) {
        if (GetTickCount64() > fine) return false;
        MSG messaggio;
        while (PeekMessageW(&messaggio, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&messaggio);
            DispatchMessageW(&messaggio);
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    return true;
}

inline void copia(const fs::path& da, const fs::path& a) {
    fs::create_directories(a.parent_path());
    fs::copy_file(da, a, fs::copy_options::overwrite_existing);
}

/// One layout for the whole program: loaded DLLs stay loaded, so every case uses the
/// same copies. "Application\<version>\EBWebView\x64\EmbeddedBrowserWebView.dll" for
/// the runtime, "programma\WebView2Loader.dll" for a loader beside the program.
struct Disposizione {
    test::CartellaTemporanea base{"lumora-webview2"};
    fs::path applicazione = base.percorso() / "Application";
    fs::path programma_con_caricatore = base.percorso() / "programma";
    fs::path programma_senza = base.percorso() / "vuota";
    std::unique_ptr<Finto> runtime;
    std::unique_ptr<Finto> caricatore;

    Disposizione() {
        const fs::path dll = cartella_programma_di_prova() / "runtime_finto.dll";
        const fs::path dll_runtime =
            applicazione / "120.0.2210.91" / "EBWebView" / "x64" / "EmbeddedBrowserWebView.dll";
        copia(dll, dll_runtime);
        copia(dll, programma_con_caricatore / "WebView2Loader.dll");
        fs::create_directories(applicazione / "100.0.1185.36");
        fs::create_directories(applicazione / "130.0.0.0");  // registered, but no DLL inside
        fs::create_directories(programma_senza);
        runtime = std::make_unique<Finto>(dll_runtime);
        caricatore = std::make_unique<Finto>(programma_con_caricatore / "WebView2Loader.dll");
    }
};

inline Disposizione& disposizione() {
    static Disposizione d;
    return d;
}

// ------------------------------------------------------------------ registry

inline void registra(HKEY radice, const wchar_t* chiave, const wchar_t* nome,
                     const std::wstring& valore) {
    ASSERT_TRUE(scrivi_registro(radice, chiave, nome, valore));
}

/// A runtime registered as its updater does: the version under the client key, the
/// installation folder beside it.
inline void registra_runtime(HKEY radice, const std::wstring& versione) {
    registra(radice, CHIAVE_CLIENT, L"pv", versione);
    registra(radice, CHIAVE_CLIENT, L"location", disposizione().applicazione.wstring());
}

}  // namespace lumora::shell::win32::webview2::banco
