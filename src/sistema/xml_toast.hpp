#pragma once
// The XML document of a toast in the generic template: title and body as its two text
// lines, the audio element by sound, and one action per button.

#include <string>
#include <string_view>

#include "sistema/notifiche.hpp"

namespace lumora::sistema {

/// `testo` as XML character data or attribute value: & < > " ' become entity
/// references; characters XML cannot carry (ill-formed UTF-8, controls other than tab,
/// line feed and carriage return, U+FFFE, U+FFFF) become U+FFFD; with `attributo`, tab,
/// line feed and carriage return become character references, so that an attribute
/// keeps them.
std::string testo_xml(std::string_view testo, bool attributo = false);

/// The document of `toast`: <toast>, <visual> with <binding template="ToastGeneric">
/// holding <text> for the title and <text> for the body (present also when empty),
/// then <audio> (silent="true", a system sound's src, or none for the default sound),
/// then <actions> with <action content=label arguments=argument> per button, in order
/// (left out without buttons).
std::string xml_toast(const Toast& toast);

}  // namespace lumora::sistema
