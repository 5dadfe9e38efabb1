#pragma once
// UTF-8 helpers: validation, repair, counting and cutting by Unicode scalar values,
// trimming by the Unicode White_Space property, and the conversion to and from UTF-16.

#include <cstddef>
#include <string>
#include <string_view>

namespace lumora::util {

/// True when `testo` is well-formed UTF-8 (no overlongs, no surrogates, nothing above
/// U+10FFFF, no truncated sequence).
bool utf8_valido(std::string_view testo);

/// `testo` with every ill-formed sequence replaced by U+FFFD, one replacement for each
/// maximal subpart of an ill-formed sequence (the practice of the Unicode and WHATWG
/// Encoding standards). Well-formed input comes back unchanged.
std::string rendi_valido_utf8(std::string_view testo);

/// The first `n` Unicode scalar values of `testo`; a multi-byte sequence is never split.
/// Meant for valid UTF-8; an ill-formed subpart counts as one value and comes out as U+FFFD.
std::string taglia_caratteri(std::string_view testo, std::size_t n);

/// Number of Unicode scalar values in `testo` (each ill-formed subpart counts as one).
std::size_t conta_caratteri(std::string_view testo);

/// `testo` without leading and trailing White_Space characters (U+0009..U+000D, U+0020,
/// U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
/// The result views into `testo`.
std::string_view rifila(std::string_view testo);

/// UTF-8 to UTF-16; every ill-formed subpart becomes U+FFFD, as rendi_valido_utf8 does.
/// NUL bytes are kept.
std::u16string utf8_a_utf16(std::string_view testo);

/// UTF-16 units to UTF-8; every unpaired surrogate becomes U+FFFD. NUL units are kept.
std::string utf16_a_utf8(std::u16string_view testo);
/// The same, appended to `uscita`.
void accoda_utf16_a_utf8(std::string& uscita, std::u16string_view testo);

/// The UTF-16 code units of valid UTF-8 `testo` (a JavaScript string's length): one per
/// scalar value, two for one outside the BMP. Ill-formed bytes count as they fall.
std::size_t conta_unita_utf16(std::string_view testo);

}  // namespace lumora::util
