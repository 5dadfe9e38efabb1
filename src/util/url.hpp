#pragma once
// URL parser following the WHATWG URL Standard (the same algorithm browsers and
// Node's URL class use): special schemes (http, https, ws, wss, ftp, file),
// non-special schemes with hosts or opaque paths, relative resolution against a
// base, host parsing (domains, IPv4 in all numeric forms, IPv6, opaque hosts),
// percent-encoding and serialization.
//
// Domains go through a reduced UTS #46 processing (non-transitional, without
// the STD3 rules or DNS length limits, as the standard asks). Covered: ASCII
// lower-casing after percent-decoding; lower-casing of Latin-1, Latin
// Extended-A, Greek and Cyrillic letters; full-width ASCII and the ideographic
// full stops; removal of soft hyphen, zero-width space and variation selectors;
// refusal of joiners, C1 controls, U+FFFD, private-use and non-characters;
// Punycode encoding of non-ASCII labels and checking of "xn--" labels; labels
// starting with a combining mark; the bidi rule for domains with Hebrew,
// Arabic and the other right-to-left scripts. Not covered: the rest of the
// UTS #46 mapping table (for instance compatibility forms such as ligatures,
// circled or mathematical letters, case folding of other scripts), NFC
// normalisation, the ContextJ/ContextO rules and refusal of unassigned code
// points. Hosts that depend on those may come out differently from a browser.
//
// Where Node 20's URL class departs from the standard (a relative input holding
// '#' against a base with an opaque path, ".." on an empty non-special path,
// parts of the bidi rule) this parser follows the standard.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumora::util {

struct RisultatoUrl;

class Url {
public:
    /// Parses `input` (UTF-8; invalid sequences count as U+FFFD), relative to
    /// `base` when one is given. On failure the result holds no URL and `errore`
    /// names the reason: "missing scheme" (relative input without a usable base),
    /// "missing host", "invalid host", "invalid IPv4 address",
    /// "invalid IPv6 address" or "invalid port" (not digits, or above 65535).
    static RisultatoUrl analizza(std::string_view input, const Url* base = nullptr);

    // Getters of the URL API, as a browser's URL object returns them.
    std::string href() const;       ///< whole serialization
    std::string protocol() const;   ///< "https:"
    std::string username() const;
    std::string password() const;
    std::string host() const;       ///< hostname plus ":port" when a port is set
    std::string hostname() const;
    std::string port() const;       ///< "" when none or the scheme's default
    std::string pathname() const;
    std::string search() const;     ///< "" or "?query"
    std::string hash() const;       ///< "" or "#fragment"
    std::string origin() const;     ///< "scheme://host[:port]" or "null" for opaque origins

    const std::string& scheme() const { return scheme_; }  ///< "https" (no colon)
    bool special() const;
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

    std::string scheme_;
    std::string username_;
    std::string password_;
    std::optional<std::string> host_;   // serialized host ("[::1]" for IPv6)
    std::optional<std::uint16_t> porta_;
    bool percorso_opaco_ = false;
    std::string percorso_opaco_testo_;   // used when percorso_opaco_
    std::vector<std::string> segmenti_;  // used otherwise
    std::optional<std::string> query_;
    std::optional<std::string> frammento_;
};

struct RisultatoUrl {
    std::optional<Url> url;
    std::string errore;   ///< empty on success
    explicit operator bool() const { return url.has_value(); }
};

}  // namespace lumora::util
