#include "comune.hpp"

#include <map>

namespace runtime_finto {

std::wstring g_resoconto;
std::wstring g_ultimo;
bool g_solo_nomi = false;
std::wstring g_scorretti;
int g_in_gestore = 0;

namespace {

/// The file named by LUMORA_PROVA_RESOCONTO, where a program that cannot call the
/// test exports (lumora.exe) has the report written too; empty when none.
std::wstring file_resoconto() {
    wchar_t percorso[MAX_PATH] = {};
    const DWORD n = GetEnvironmentVariableW(L"LUMORA_PROVA_RESOCONTO", percorso, MAX_PATH);
    return n > 0 && n < MAX_PATH ? std::wstring(percorso, n) : std::wstring();
}

}  // namespace

void annota(const std::wstring& riga) {
    g_resoconto += riga + L"\n";
    const std::wstring file = file_resoconto();
    if (file.empty()) return;
    HANDLE h = CreateFileW(file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    // UTF-8, one line per entry.
    const std::wstring testo = riga + L"\n";
    const int byte = WideCharToMultiByte(CP_UTF8, 0, testo.data(), static_cast<int>(testo.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(byte > 0 ? byte : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, testo.data(), static_cast<int>(testo.size()), utf8.data(), byte,
                        nullptr, nullptr);
    DWORD scritti = 0;
    WriteFile(h, utf8.data(), static_cast<DWORD>(utf8.size()), &scritti, nullptr);
    CloseHandle(h);
}

/// Records the method reached; true when the call must end here (names-only mode).
bool registra(const wchar_t* nome) {
    g_ultimo = nome;
    return g_solo_nomi;
}

void scorretto(const std::wstring& riga) {
    g_scorretti += riga + L"\n";
    annota(L"scorretto=" + riga);
}

void controlla_ciclo(const wchar_t* dove) {
    if (g_in_gestore > 0) scorretto(std::wstring(L"ciclo_annidato=") + dove);
}

namespace {

constexpr UINT MESSAGGIO_LAVORO = WM_APP + 0x3c1;

LRESULT CALLBACK procedura_lavori(HWND finestra, UINT messaggio, WPARAM w, LPARAM l) {
    if (messaggio != MESSAGGIO_LAVORO) return DefWindowProcW(finestra, messaggio, w, l);
    std::unique_ptr<std::function<void()>> lavoro(reinterpret_cast<std::function<void()>*>(l));
    controlla_ciclo(L"evento");
    if (lavoro && *lavoro) (*lavoro)();
    return 0;
}

/// Completions waiting for the message loop, in order.
std::vector<std::function<void()>> g_differiti;

void CALLBACK esegui_differiti(HWND, UINT, UINT_PTR timer, DWORD) {
    KillTimer(nullptr, timer);
    controlla_ciclo(L"completamento");
    auto lavori = std::move(g_differiti);
    g_differiti.clear();
    for (auto& lavoro : lavori) lavoro();
}

/// Work to run after `millisecondi`, from this thread's message loop, by timer.
std::map<UINT_PTR, std::function<void()>> g_a_tempo;

void CALLBACK esegui_a_tempo(HWND, UINT, UINT_PTR timer, DWORD) {
    KillTimer(nullptr, timer);
    controlla_ciclo(L"timer");
    const auto voce = g_a_tempo.find(timer);
    if (voce == g_a_tempo.end()) return;
    auto lavoro = std::move(voce->second);
    g_a_tempo.erase(voce);
    if (lavoro) lavoro();
}

}  // namespace

/// This thread's message-only window, which runs the work posted to it.
HWND finestra_lavori() {
    thread_local HWND finestra = nullptr;
    if (finestra != nullptr) return finestra;
    static const ATOM classe = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = procedura_lavori;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"LumoraProvaRuntimeLavori";
        return RegisterClassExW(&wc);
    }();
    if (classe == 0) return nullptr;
    finestra = CreateWindowExW(0, L"LumoraProvaRuntimeLavori", L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                               nullptr, GetModuleHandleW(nullptr), nullptr);
    return finestra;
}

/// Runs `lavoro` from the message loop of the thread that owns `finestra` (any thread
/// may post).
void posta_a(HWND finestra, std::function<void()> lavoro) {
    auto* copia = new std::function<void()>(std::move(lavoro));
    if (finestra == nullptr ||
        !PostMessageW(finestra, MESSAGGIO_LAVORO, 0, reinterpret_cast<LPARAM>(copia)))
        delete copia;
}

/// Runs `lavoro` later, from this thread's message loop.
void piu_tardi(std::function<void()> lavoro) {
    posta_a(finestra_lavori(), std::move(lavoro));
}

std::wstring variabile(const wchar_t* nome) {
    wchar_t valore[64] = {};
    const DWORD n = GetEnvironmentVariableW(nome, valore, 64);
    return n > 0 && n < 64 ? std::wstring(valore, n) : std::wstring();
}

void tra(UINT millisecondi, std::function<void()> lavoro) {
    const UINT_PTR timer = SetTimer(nullptr, 0, millisecondi, esegui_a_tempo);
    if (timer != 0) g_a_tempo[timer] = std::move(lavoro);
}

/// Whether this stand-in plays a runtime older than ICoreWebView2_22.
bool vecchio() {
    return !variabile(L"LUMORA_PROVA_VECCHIO").empty();
}

/// Runs `lavoro` now, or from the message loop when completions are asynchronous.
void poi(std::function<void()> lavoro) {
    if (variabile(L"LUMORA_PROVA_ASINCRONO").empty()) {
        lavoro();
        return;
    }
    g_differiti.push_back(std::move(lavoro));
    SetTimer(nullptr, 0, 1, esegui_differiti);
}

HRESULT scrivi(LPWSTR* destinazione, const std::wstring& testo) {
    if (destinazione == nullptr) return E_POINTER;
    *destinazione = copia_task(testo);
    return S_OK;
}

HRESULT scrivi(BOOL* destinazione, bool valore) {
    if (destinazione == nullptr) return E_POINTER;
    *destinazione = valore ? TRUE : FALSE;
    return S_OK;
}
}  // namespace runtime_finto
