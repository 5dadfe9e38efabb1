// Argument extraction by key, with the shell's rejection texts.
#include "shell/comando.hpp"

#include <gtest/gtest.h>

#include <limits>

using namespace lumora::shell;
using lumora::util::JsonOrdinato;

namespace {

// Each test makes a call from a command name and a JSON text, reads one key through an argomenti
// function and compares the value or the exact rejection text. The readers convert nothing except
// an integer read as a decimal, and the optional ones turn null or a missing key into an empty
// optional. The last test covers the answer channel, which sends one answer per call even when
// nobody gives one.
ChiamataComando chiamata(const std::string& comando, const std::string& json) {
    ChiamataComando c;
    c.comando = comando;
    c.payload = JsonOrdinato::parse(json);
    return c;
}

// The texts name both the key and the command, so the rows that use this prefix must read "n" from
// "set_unread".
const std::string TESTA_N = "invalid args `n` for command `set_unread`: ";

// With a value in atteso the read must succeed and errore is not looked at; without one the read
// must fail with the text in errore.
struct CasoU32 {
    std::string json;
    std::optional<std::uint32_t> atteso;
    std::string errore;
};

}  // namespace

TEST(Argomenti, U32AccettaSoloInteriDaZeroAlMassimo) {
    // The bounds are tried on both sides: 4294967295 is the largest 32-bit value and passes,
    // 4294967296 is one more and fails. 1e2 is a whole number but is written in floating-point
    // form, so it is refused as 100.0. A missing key has its own text, different from the one for
    // null.
    const std::vector<CasoU32> casi = {
        {R"({"n":0})", 0u, ""},
        {R"({"n":3,"altro":true})", 3u, ""},
        {R"({"n":4294967295})", std::numeric_limits<std::uint32_t>::max(), ""},
        {R"({"n":4294967296})", std::nullopt,
         TESTA_N + "invalid value: integer `4294967296`, expected u32"},
        {R"({"n":-1})", std::nullopt, TESTA_N + "invalid value: integer `-1`, expected u32"},
        {R"({"n":2.5})", std::nullopt,
         TESTA_N + "invalid type: floating point `2.5`, expected u32"},
        {R"({"n":1e2})", std::nullopt,
         TESTA_N + "invalid type: floating point `100.0`, expected u32"},
        {R"({"n":"3"})", std::nullopt, TESTA_N + "invalid type: string \"3\", expected u32"},
        {R"({"n":null})", std::nullopt, TESTA_N + "invalid type: null, expected u32"},
        {R"({"n":true})", std::nullopt, TESTA_N + "invalid type: boolean `true`, expected u32"},
        {R"({})", std::nullopt, TESTA_N + "command set_unread missing required key n"},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.json);
        const auto preso = argomenti::u32(chiamata("set_unread", caso.json), "n");
        if (caso.atteso) {
            ASSERT_TRUE(preso.ok()) << preso.testo_errore();
            EXPECT_EQ(preso.valore(), *caso.atteso);
        } else {
            ASSERT_FALSE(preso.ok());
            EXPECT_EQ(preso.testo_errore(), caso.errore);
        }
    }
}

TEST(Argomenti, OpzionaliNullEAssenteDannoNessuno) {
    for (const char* json : {R"({})", R"({"on":null})"}) {
        SCOPED_TRACE(json);
        const auto preso = argomenti::booleano_opzionale(chiamata("schermo_intero", json), "on");
        ASSERT_TRUE(preso.ok());
        EXPECT_FALSE(preso.valore().has_value());
    }
    // Optional does not mean lenient: a value that is present must have the right type, and 1 is
    // not taken as true.
    const auto uno = argomenti::booleano_opzionale(chiamata("schermo_intero", R"({"on":1})"), "on");
    ASSERT_FALSE(uno.ok());
    EXPECT_EQ(uno.testo_errore(),
              "invalid args `on` for command `schermo_intero`: invalid type: integer `1`, expected "
              "a boolean");

    const auto testo = argomenti::testo_opzionale(chiamata("notify", R"({"kind":null})"), "kind");
    ASSERT_TRUE(testo.ok());
    EXPECT_FALSE(testo.valore().has_value());
    // An empty string is a value, so it comes back as a filled optional and is not confused with
    // null.
    const auto dato = argomenti::testo_opzionale(chiamata("notify", R"({"kind":""})"), "kind");
    ASSERT_TRUE(dato.ok());
    EXPECT_EQ(dato.valore(), std::optional<std::string>(""));
    EXPECT_FALSE(argomenti::testo_opzionale(chiamata("notify", R"({"kind":5})"), "kind").ok());
}

TEST(Argomenti, RichiestiRifiutanoNullETipiDiversi) {
    // For a required key null is a wrong type, while an absent key is reported as missing.
    EXPECT_EQ(argomenti::testo(chiamata("notify", R"({"path":null})"), "path").testo_errore(),
              "invalid args `path` for command `notify`: invalid type: null, expected a string");
    EXPECT_EQ(argomenti::booleano(chiamata("media_state", R"({})"), "playing").testo_errore(),
              "invalid args `playing` for command `media_state`: command media_state missing "
              "required key playing");
    EXPECT_FALSE(argomenti::booleano(chiamata("media_state", R"({"playing":0})"), "playing").ok());
    // Required means present, not filled: the empty title is accepted.
    EXPECT_EQ(argomenti::testo(chiamata("notify", R"({"title":""})"), "title").valore(), "");
}

TEST(Argomenti, DecimaliAllarganoGliInteri) {
    // The integer 1 is widened to 1.0; the string "1" further down is not parsed as a number.
    const auto intero = argomenti::decimale(chiamata("media_volume", R"({"volume":1})"), "volume");
    ASSERT_TRUE(intero.ok());
    EXPECT_EQ(intero.valore(), 1.0);
    EXPECT_EQ(
        argomenti::decimale(chiamata("media_volume", R"({"volume":-0.25})"), "volume").valore(),
        -0.25);
    EXPECT_EQ(
        argomenti::decimale(chiamata("media_volume", R"({"volume":"1"})"), "volume").testo_errore(),
        "invalid args `volume` for command `media_volume`: invalid type: string \"1\", expected "
        "f64");
    const auto assente =
        argomenti::decimale_opzionale(chiamata("media_state", R"({"volume":null})"), "volume");
    ASSERT_TRUE(assente.ok());
    EXPECT_FALSE(assente.valore().has_value());
}

TEST(Argomenti, PayloadDiByteRifiutaAncheGliOpzionali) {
    ChiamataComando c;
    c.comando = "notify";
    // The payload holds a plain string instead of a JSON value, which marks the call as one made
    // with raw bytes.
    c.payload = std::string("\x01\x02", 2);
    const std::string atteso =
        "invalid args `kind` for command `notify`: command notify expected a value for key kind "
        "but the IPC call "
        "used a bytes payload";
    // Raw bytes have no keys to look up. Even an optional read reports this as an error, where a
    // missing key in a JSON payload would give an empty optional.
    EXPECT_EQ(argomenti::testo_opzionale(c, "kind").testo_errore(), atteso);
}

TEST(Argomenti, FinestraAssenteDaIlTestoDellaShell) {
    ChiamataComando c;
    // No window is attached to this call.
    c.comando = "finestra";
    EXPECT_EQ(argomenti::finestra(c).testo_errore(), "current webview is not a WebviewWindow");
}

TEST(CanaleRisposta, RispondeUnaSolaVoltaEChiudeLeChiamateAbbandonate) {
    std::vector<std::pair<bool, std::string>> inviate;
    {
        CanaleRisposta canale(
            [&](bool ok, std::string json) { inviate.emplace_back(ok, std::move(json)); });
        // The return value tells whether this answer was the one sent. The second attempt gets
        // false and does not reach the callback.
        EXPECT_TRUE(canale.risolvi("null"));
        EXPECT_FALSE(canale.rifiuta_testo("tardi"));
    }
    // Counted after the channel is gone, so this also shows that destroying an answered channel
    // sends nothing more.
    ASSERT_EQ(inviate.size(), 1u);
    EXPECT_TRUE(inviate[0].first);
    {
        // Left without an answer on purpose: the destructor sends a rejection, so that the caller
        // is not kept waiting for ever.
        CanaleRisposta abbandonato(
            [&](bool ok, std::string json) { inviate.emplace_back(ok, std::move(json)); });
    }
    ASSERT_EQ(inviate.size(), 2u);
    EXPECT_FALSE(inviate[1].first);
}
