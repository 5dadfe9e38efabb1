#pragma once
// URL parser following the WHATWG URL Standard (the same algorithm browsers and
// Node's URL class use): special schemes (http, https, ws, wss, ftp, file),
// non-special schemes with hosts or opaque paths, relative resolution against a
// base, host parsing (domains, IPv4 in all numeric forms, IPv6, opaque hosts),
// percent-encoding and serialization.
//
// Domains go through UTS #46 processing as the standard's "domain to ASCII"
// asks (nontransitional, CheckHyphens off, CheckBidi and CheckJoiners on, no
// STD3 rules, no DNS length check): the IDNA mapping table, NFC, Punycode, and
// the validity checks on every label (NFC form, no leading combining mark,
// only valid code points, the joiner context rules, the bidi rule). The tables
// are generated at build time from the Unicode Character Database
// (src/util/genera_tabelle_unicode.py), so they follow the Unicode version of
// the installed data (15.0 with Debian 12: for instance U+1E9E still maps to
// "ss", where later versions of the mapping table give U+00DF). A label of
// ASCII digits before the right-to-left labels of a bidi domain is accepted
// ("1.\u064A", as the standard's tests expect).
//
// Where Node 20's URL class departs from the standard (a relative input holding
// '#' against a base with an opaque path, ".." on an empty non-special path,
// parts of the bidi rule, '^' in paths, a space before '?' or '#' in an opaque
// path) this parser follows the standard.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/esito.hpp"

namespace lumora::util {

class Url {
public:
    /// Parses `input` (UTF-8; invalid sequences count as U+FFFD), relative to
    /// `base` when one is given. On failure the result holds no URL and its error
    /// text names the reason: "missing scheme" (relative input without a usable base),
    /// "missing host", "invalid host", "invalid IPv4 address",
    /// "invalid IPv6 address" or "invalid port" (not digits, or above 65535).
    static Risultato<Url> analizza(std::string_view input, const Url* base = nullptr);

    // Getters of the URL API, as a browser's URL object returns them.
    std::string href() const;      ///< whole serialization
    std::string protocol() const;  ///< "https:"
    std::string username() const;
    std::string password() const;
    std::string host() const;  ///< hostname plus ":port" when a port is set
    std::string hostname() const;
    std::string port() const;  ///< "" when none or the scheme's default
    std::string pathname() const;
    std::string search() const;  ///< "" or "?query"
    std::string hash() const;    ///< "" or "#fragment"
    std::string origin() const;  ///< "scheme://host[:port]" or "null" for opaque origins

    const std::string& scheme() const { return scheme_; }  ///< "https" (no colon)
    bool special() const { return tipo_ != TipoSchema::altro; }
    /// The explicit port, none when absent or equal to the scheme's default.
    std::optional<std::uint16_t> port_numero() const { return porta_; }

    /// Whether the URL has a host (possibly empty, as in "file:///x").
    bool ha_host() const { return host_.has_value(); }
    /// Whether the path is opaque ("mailto:x@y", "javascript:...").
    bool percorso_opaco() const { return percorso_opaco_; }

    friend bool operator==(const Url& a, const Url& b) { return a.href() == b.href(); }

private:
    Url() = default;
    friend class AnalizzatoreUrl;

    enum class TipoSchema : std::uint8_t { altro, http, https, ws, wss, ftp, file };

    std::string scheme_;
    std::string username_;
    std::string password_;
    std::optional<std::string> host_;  // serialized host ("[::1]" for IPv6)
    std::optional<std::uint16_t> porta_;
    TipoSchema tipo_ = TipoSchema::altro;
    bool percorso_opaco_ = false;
    // The opaque path, or the path serialized: every segment preceded by '/'
    // ("" has no segment, "/" one empty segment, "/a/" the segments "a" and "").
    std::string percorso_;
    std::optional<std::string> query_;
    std::optional<std::string> frammento_;
};

}  // namespace lumora::util
