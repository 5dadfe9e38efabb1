// The real client against a hostile site page that sends its bridge calls of many
// megabytes: a call it may not make, a save far over the limit, and a flood of saves.
// The client's UI process must refuse them without holding their texts: its peak
// memory is read from /proc while the page sends.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "supporto/ambiente_grafico.hpp"
#include "supporto/cartelle.hpp"
#include "supporto/cliente_prova.hpp"
#include "supporto/processo.hpp"
#include "supporto/server_https.hpp"
#include "ambiente_cliente.hpp"
#include "sito_prova.hpp"
#include "util/file.hpp"

using namespace lumora::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr long MIB = 1024 * 1024;

/// The page around one attack: it waits for the bridge, makes its texts (`prepara`),
/// says "pronto", waits until the test publishes "/via", runs `attacco` (which fills
/// the object r) and reports r as "fatto". Reports are requests the server logs.
std::string pagina(const std::string& prepara, const std::string& attacco) {
    return R"(<!doctype html><meta charset="utf-8"><title>ostile</title><body><script>
function riporta(nome, dati) {
  return fetch("/rapporto/" + nome + "?" + encodeURIComponent(JSON.stringify(dati))).catch(function () {});
}
function pausa(ms) { return new Promise(function (r) { setTimeout(r, ms); }); }
async function attendi(percorso) {
  for (;;) {
    try { if ((await fetch(percorso, { cache: "no-store" })).ok) return; } catch (e) {}
    await pausa(100);
  }
}
function esito(p) {
  return p.then(function (v) { return { ok: true, valore: v }; },
                function (e) { return { ok: false, errore: e }; });
}
(async function () {
  var api = window.__kxShell, r = {};
)" + prepara +
           R"(
  await riporta("pronto", {});
  await attendi("/via");
  var t0 = performance.now();
)" + attacco +
           R"(
  r.ms = performance.now() - t0;
  await riporta("fatto", r);
})();
</script>)";
}

std::string decodifica_percento(const std::string& testo) {
    std::string uscita;
    for (std::size_t i = 0; i < testo.size(); ++i) {
        if (testo[i] == '%' && i + 2 < testo.size()) {
            uscita += static_cast<char>(std::stoi(testo.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            uscita += testo[i];
        }
    }
    return uscita;
}

/// The report `nome` of the page, once it came.
std::optional<nlohmann::json> rapporto(const ServerHttps& server, const std::string& nome) {
    const std::string testa = "GET /rapporto/" + nome + "?";
    for (const auto& r : server.richieste()) {
        if (r.starts_with(testa))
            return nlohmann::json::parse(decodifica_percento(r.substr(testa.size())), nullptr,
                                         false);
    }
    return std::nullopt;
}

/// A line "<chiave> <n> kB" of /proc/<pid>/status, in KiB; -1 when missing.
long memoria_kib(pid_t pid, const std::string& chiave) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string riga;
    while (std::getline(status, riga)) {
        if (riga.starts_with(chiave + ":")) return std::stol(riga.substr(chiave.size() + 1));
    }
    return -1;
}

struct Esito {
    nlohmann::json rapporto;
    long crescita_mib = -1;  ///< the UI process's peak growth during the attack
};

/// Serves `html` as the site, starts the client, runs the page's attack and measures.
std::optional<Esito> attacca(const std::string& html, std::chrono::seconds limite = 180s) {
    const auto certificato = Certificato::crea("127.0.0.1");
    if (!certificato) return std::nullopt;
    std::string errore;
    const auto server = ServerHttps::avvia(*certificato, &errore, CLIENTE_PORTA);
    if (!server || !server->pubblica("/index.html", html)) {
        ADD_FAILURE() << errore;
        return std::nullopt;
    }
    CartellaTemporanea cartella("lumora-ostile");
    auto opzioni =
        opzioni_cliente_prova(CLIENTE_ESEGUIBILE, *certificato, cartella / "cliente.log");
    auto cliente = Processo::avvia(opzioni, &errore);
    if (!cliente) {
        ADD_FAILURE() << errore;
        return std::nullopt;
    }
    const auto log = [&] { return leggi_testo(cartella / "cliente.log").value_or(""); };
    if (!attendi_che([&] { return rapporto(*server, "pronto").has_value(); }, 120s, 100ms)) {
        ADD_FAILURE() << "the page did not get ready\n" << log();
        return std::nullopt;
    }
    // The peak counts from here.
    { std::ofstream("/proc/" + std::to_string(cliente->pid()) + "/clear_refs") << "5"; }
    const long base = memoria_kib(cliente->pid(), "VmRSS");
    server->pubblica("/via", "via");
    if (!attendi_che([&] { return rapporto(*server, "fatto").has_value(); }, limite, 100ms)) {
        ADD_FAILURE() << "the page did not end its attack\n" << log();
        return std::nullopt;
    }
    Esito esito;
    esito.crescita_mib = (memoria_kib(cliente->pid(), "VmHWM") - base) / 1024;
    esito.rapporto = *rapporto(*server, "fatto");
    std::printf("UI process peak growth during the attack: %ld MiB, the page's time %.0f ms\n",
                esito.crescita_mib, esito.rapporto.value("ms", -1.0));
    EXPECT_TRUE(cliente->vivo()) << log();
    cliente->termina();
    return esito;
}

/// The files saved in the client's download folder, by name.
std::optional<std::string> salvato(const std::string& nome) {
    for (const auto& voce :
         fs::recursive_directory_iterator(AmbienteGrafico::attuale()->casa().casa())) {
        if (voce.is_regular_file() && voce.path().filename() == nome &&
            voce.path().parent_path().filename() == "Lumora")
            return lumora::util::leggi_file(voce.path(), std::size_t{64} * MIB);
    }
    return std::nullopt;
}

}  // namespace

// A command the main window may not call, with an argument of 128 Mi characters, twice:
// refused for its permission before the argument leaves the page.
TEST(PonteOstile, UnaChiamataNonConcessaNonCopiaIlSuoTesto) {
    const auto esito = attacca(pagina(R"JS(
  var grande = "A".repeat(128 * 1024 * 1024);
)JS",
                                      R"JS(
  r.primo = await esito(api.invoke("menu_azione", { id: grande }));
  r.secondo = await esito(api.invoke("menu_azione", [grande]));
)JS"));
    ASSERT_TRUE(esito);
    const std::string acl = "Command menu_azione not allowed by ACL";
    EXPECT_EQ(esito->rapporto["primo"], nlohmann::json({{"ok", false}, {"errore", acl}}));
    EXPECT_EQ(esito->rapporto["secondo"], nlohmann::json({{"ok", false}, {"errore", acl}}));
    EXPECT_LT(esito->crescita_mib, 32) << esito->rapporto.dump();
}

// A save of 200 Mi characters is refused on its announced length, with the save's own
// text, before any of it crosses; a save in bounds right after it goes through.
TEST(PonteOstile, UnSalvataggioTroppoGrandeRifiutatoPrimaCheAttraversi) {
    const auto esito = attacca(pagina(R"JS(
  var grande = "A".repeat(200 * 1024 * 1024);
)JS",
                                      R"JS(
  r.grande = await esito(api.invoke("salva_bytes", { nome: "grande.bin", base64: grande }));
  r.piccolo = await esito(api.invoke("salva_bytes", { nome: "piccolo.txt", base64: btoa("dopo") }));
)JS"));
    ASSERT_TRUE(esito);
    EXPECT_EQ(esito->rapporto["grande"],
              nlohmann::json({{"ok", false}, {"errore", "file troppo grande"}}));
    EXPECT_EQ(esito->rapporto["piccolo"]["ok"], true) << esito->rapporto.dump();
    EXPECT_LT(esito->crescita_mib, 32) << esito->rapporto.dump();
    EXPECT_FALSE(salvato("grande.bin"));
    EXPECT_EQ(salvato("piccolo.txt"), "dopo");
}

// Ten saves of 24 MiB at once: the client holds a bounded amount of their texts
// (what the saves lane takes, and the one crossing), answers every call, and each save
// it took is whole on disk; one it refused wrote nothing.
TEST(PonteOstile, UnaRaffitaDiSalvataggiNonCresceSenzaLimite) {
    const auto esito = attacca(pagina(R"JS(
  var n = 24 * 1024 * 1024, pezzi = [];
  for (var i = 0; i < n; i += 3 * 65536) {
    var s = "";
    for (var j = i; j < Math.min(n, i + 3 * 65536); j++) s += String.fromCharCode((j * 7 + 3) & 255);
    pezzi.push(btoa(s));
  }
  var testo = pezzi.join("");
  pezzi = null;
)JS",
                                      R"JS(
  var chiamate = [];
  for (var k = 0; k < 10; k++)
    chiamate.push(esito(api.invoke("salva_bytes", { nome: "raffica" + k + ".bin", base64: testo })));
  // A short call meanwhile, again and again: how long the longest one waited.
  var finite = false;
  r.attesaMassima = 0;
  var ping = (async function () {
    while (!finite) {
      var p0 = performance.now();
      await esito(api.invoke("stato_aggiornamento"));
      r.attesaMassima = Math.max(r.attesaMassima, performance.now() - p0);
      await pausa(50);
    }
  })();
  r.esiti = await Promise.all(chiamate);
  finite = true;
  await ping;
)JS"),
                               300s);
    ASSERT_TRUE(esito);
    const std::size_t n = std::size_t{24} * MIB;
    std::string atteso(n, '\0');
    for (std::size_t i = 0; i < n; ++i) atteso[i] = static_cast<char>((i * 7 + 3) & 0xff);
    ASSERT_EQ(esito->rapporto["esiti"].size(), 10u);
    for (std::size_t k = 0; k < 10; ++k) {
        SCOPED_TRACE(k);
        const auto& e = esito->rapporto["esiti"][k];
        const std::string nome = "raffica" + std::to_string(k) + ".bin";
        if (e["ok"] == true) {
            EXPECT_TRUE(salvato(nome) == atteso);
        } else {
            EXPECT_EQ(e["errore"], "troppi salvataggi in attesa: riprova tra poco");
            EXPECT_FALSE(salvato(nome));
        }
    }
    // The saves lane holds at most 128 MiB of texts (four of these), and one call
    // crosses at a time. AddressSanitizer keeps freed memory aside, so the figure means
    // nothing under it.
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_LT(esito->crescita_mib, 192) << esito->rapporto.dump();
#endif
    std::printf("the longest wait of a short call meanwhile: %.0f ms\n",
                esito->rapporto.value("attesaMassima", -1.0));
}
