#pragma once
// Failures that no caller can hear of and no user would see (a background step, a
// system service that refused) leave one line on standard error, so that they can
// still be found when the client is run from a terminal or under a test.

#include <string_view>

#include "util/esito.hpp"

namespace lumora::util {

/// Writes "lumora: <cosa>: <testo>" and a line break to standard error, in one write
/// (lines of concurrent callers do not mix).
void segnala_errore(std::string_view cosa, std::string_view testo);

/// The same for a failed outcome; nothing for a success.
void segnala_se_fallito(const Esito& esito, std::string_view cosa);

}  // namespace lumora::util
