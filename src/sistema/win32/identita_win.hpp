#pragma once
// The package family name read through a given GetCurrentPackageFamilyName, so that
// every answer of the system can be exercised.

#include <cstdint>
#include <optional>
#include <string>

namespace lumora::sistema::win32 {

/// The shape of kernel32's GetCurrentPackageFamilyName (absent before Windows 8).
using FunzioneFamigliaPacchetto = long(__stdcall*)(std::uint32_t* lunghezza, wchar_t* nome);

/// The answers of that function that the lookup tells apart.
inline constexpr long FAMIGLIA_OK = 0;                    // ERROR_SUCCESS
inline constexpr long FAMIGLIA_BUFFER_PICCOLO = 122;      // ERROR_INSUFFICIENT_BUFFER
inline constexpr long FAMIGLIA_NESSUN_PACCHETTO = 15700;  // APPMODEL_ERROR_NO_PACKAGE

/// The size query, then the name into a zeroed buffer of that many units, cut at the
/// first NUL; none for any other answer, a length of 0, or a null function.
std::optional<std::string> famiglia_pacchetto_con(FunzioneFamigliaPacchetto funzione);

/// kernel32's function looked up at run time; null where the system lacks it.
FunzioneFamigliaPacchetto funzione_famiglia_pacchetto();

}  // namespace lumora::sistema::win32
