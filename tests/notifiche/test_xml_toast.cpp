// The toast's XML document: structure, escaping, sounds and buttons.
#include "sistema/xml_toast.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using lumora::sistema::PulsanteToast;
using lumora::sistema::SuonoToast;
using lumora::sistema::testo_xml;
using lumora::sistema::Toast;
using lumora::sistema::xml_toast;

namespace {

// The fixed opening that the complete documents expected below share. The comparisons are of whole
// strings, so a change in element order or quoting shows as well as a wrong value.
constexpr const char* INIZIO = "<toast><visual><binding template=\"ToastGeneric\">";

// Builds a toast with a fixed identity. None of the expected documents contains it: it is not part
// of the XML.
Toast toast_di(std::string titolo, std::string corpo, SuonoToast suono,
               std::vector<PulsanteToast> pulsanti) {
    Toast toast;
    toast.identita = "Lumora";
    toast.titolo = std::move(titolo);
    toast.corpo = std::move(corpo);
    toast.suono = suono;
    toast.pulsanti = std::move(pulsanti);
    return toast;
}

// Uses every part at once to fix their order: texts, audio, then actions. The apostrophe in the
// last label is escaped even though the attribute is in double quotes.
TEST(XmlToast, DocumentoCompletoConOgniPulsante) {
    const Toast toast =
        toast_di("Nuova menzione", "Anna ti ha citato", SuonoToast::Messaggio,
                 {{"Apri", "apri"}, {"Segna come letta", "letta:abc-1"}, {"Tra un'ora", "dopo"}});
    EXPECT_EQ(xml_toast(toast),
              std::string(INIZIO) +
                  "<text>Nuova menzione</text><text>Anna ti ha citato</text></binding></visual>"
                  "<audio src=\"ms-winsoundevent:Notification.IM\"/>"
                  "<actions><action content=\"Apri\" arguments=\"apri\"/>"
                  "<action content=\"Segna come letta\" arguments=\"letta:abc-1\"/>"
                  "<action content=\"Tra un&apos;ora\" arguments=\"dopo\"/></actions></toast>");
}

// Empty texts keep their elements, so the body cannot move up into the title's place. With the
// default sound and no buttons, nothing else follows the visual part.
TEST(XmlToast, TitoloECorpoVuotiRestanoDueRighe) {
    EXPECT_EQ(xml_toast(toast_di("", "", SuonoToast::Predefinito, {})),
              std::string(INIZIO) + "<text></text><text></text></binding></visual></toast>");
}

TEST(XmlToast, Suoni) {
    const std::pair<SuonoToast, std::string> casi[] = {
        {SuonoToast::Silenzioso, "<audio silent=\"true\"/>"},
        {SuonoToast::Predefinito, ""},  // no audio element: the system's default sound
        {SuonoToast::Messaggio, "<audio src=\"ms-winsoundevent:Notification.IM\"/>"},
        {SuonoToast::Promemoria, "<audio src=\"ms-winsoundevent:Notification.Reminder\"/>"},
        {SuonoToast::Sms, "<audio src=\"ms-winsoundevent:Notification.SMS\"/>"},
    };
    // A button is included each time so that the audio element's place, after the visual part and
    // before the actions, is checked too.
    for (const auto& [suono, audio] : casi) {
        const std::string xml = xml_toast(toast_di("t", "c", suono, {{"Apri", "apri"}}));
        EXPECT_EQ(xml,
                  std::string(INIZIO) + "<text>t</text><text>c</text></binding></visual>" + audio +
                      "<actions><action content=\"Apri\" arguments=\"apri\"/></actions></toast>")
            << static_cast<int>(suono);
    }
}

// The two escaped forms differ only for newline, tab and carriage return. An XML parser turns
// these into spaces in an attribute value unless they are written as character references. An
// ampersand is escaped even when the text already looks like an entity, so "&amp;" is shown as
// typed.
TEST(XmlToast, IlTestoNonDiventaMaiMarcatura) {
    struct Caso {
        std::string testo;
        std::string elemento;   ///< as character data
        std::string attributo;  ///< as an attribute value
    };
    // Some literals are split before "b" because a hex escape takes in every hex digit after it:
    // "\xBDb" would be read as one escape. The text with a NUL needs its explicit length of 3, or
    // it would end at "a".
    const std::vector<Caso> casi = {
        {"<b>grassetto</b>", "&lt;b&gt;grassetto&lt;/b&gt;", "&lt;b&gt;grassetto&lt;/b&gt;"},
        {"Tom & Jerry", "Tom &amp; Jerry", "Tom &amp; Jerry"},
        {"\"citato\" e 'apici'", "&quot;citato&quot; e &apos;apici&apos;",
         "&quot;citato&quot; e &apos;apici&apos;"},
        {"&amp; resta testo", "&amp;amp; resta testo", "&amp;amp; resta testo"},
        {"]]><x/>", "]]&gt;&lt;x/&gt;", "]]&gt;&lt;x/&gt;"},
        {"riga 1\nriga 2\tfine\r", "riga 1\nriga 2\tfine\r", "riga 1&#10;riga 2&#9;fine&#13;"},
        {"Caff\xC3\xA8 \xF0\x9F\x8E\xB5", "Caff\xC3\xA8 \xF0\x9F\x8E\xB5",
         "Caff\xC3\xA8 \xF0\x9F\x8E\xB5"},
        // Characters XML cannot carry at all become U+FFFD instead of breaking the document.
        {std::string("a\0b", 3),
         "a\xEF\xBF\xBD"
         "b",
         "a\xEF\xBF\xBD"
         "b"},
        {"a\x01\x1F"
         "b",
         "a\xEF\xBF\xBD\xEF\xBF\xBD"
         "b",
         "a\xEF\xBF\xBD\xEF\xBF\xBD"
         "b"},
        {"a\xEF\xBF\xBE\xEF\xBF\xBF"
         "b",
         "a\xEF\xBF\xBD\xEF\xBF\xBD"
         "b",
         "a\xEF\xBF\xBD\xEF\xBF\xBD"
         "b"},
        {"a\xEF\xBF\xBC"
         "b",
         "a\xEF\xBF\xBC"
         "b",
         "a\xEF\xBF\xBC"
         "b"},  // U+FFFC is allowed
        {"a\xFF"
         "b",
         "a\xEF\xBF\xBD"
         "b",
         "a\xEF\xBF\xBD"
         "b"},  // ill-formed UTF-8
    };
    for (const Caso& caso : casi) {
        EXPECT_EQ(testo_xml(caso.testo), caso.elemento) << caso.testo;
        // The second argument selects the attribute form.
        EXPECT_EQ(testo_xml(caso.testo, true), caso.attributo) << caso.testo;
    }

    // The same escaping reaches every place a text goes.
    const std::string xml =
        xml_toast(toast_di("<t>", "&c", SuonoToast::Predefinito, {{"\"Apri\"", "letta:<x>"}}));
    EXPECT_EQ(xml, std::string(INIZIO) +
                       "<text>&lt;t&gt;</text><text>&amp;c</text></binding></visual>"
                       "<actions><action content=\"&quot;Apri&quot;\" "
                       "arguments=\"letta:&lt;x&gt;\"/></actions>"
                       "</toast>");
}

// The buttons appear as given, and an empty list leaves out the whole element.
TEST(XmlToast, PulsantiInOrdineENessunaAzioneSenzaPulsanti) {
    const std::string solo_apri =
        xml_toast(toast_di("t", "c", SuonoToast::Predefinito, {{"Apri", "apri"}}));
    EXPECT_NE(solo_apri.find("<actions><action content=\"Apri\" arguments=\"apri\"/></actions>"),
              std::string::npos);

    const std::string senza = xml_toast(toast_di("t", "c", SuonoToast::Predefinito, {}));
    // The search omits the closing bracket, so a self-closed empty element would be found as well.
    EXPECT_EQ(senza.find("<actions"), std::string::npos);

    // Neither the labels C, A, B nor the arguments 3, 1, 2 are sorted, so sorting by either would
    // break the order checked below.
    const std::string tre = xml_toast(
        toast_di("t", "c", SuonoToast::Predefinito, {{"C", "3"}, {"A", "1"}, {"B", "2"}}));
    const auto c = tre.find("content=\"C\"");
    const auto a = tre.find("content=\"A\"");
    const auto b = tre.find("content=\"B\"");
    ASSERT_NE(c, std::string::npos);
    EXPECT_LT(c, a);
    EXPECT_LT(a, b);
}

}  // namespace
