// How the engine's web processes rasterise pages on a machine without a GPU.
#pragma once

#include <filesystem>

namespace lumora::shell::gtk {

/// The engine's switch to its CPU rasteriser, read by each web process as it starts.
inline constexpr const char* VARIABILE_RASTERIZZAZIONE_CPU = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

/// Whether `cartella` holds a DRM render node ("renderD…"): a GPU the engine's GL can
/// draw with. Without one, GL is Mesa's software rasteriser.
bool ha_nodo_rendering(const std::filesystem::path& cartella = "/dev/dri");

/// On a machine without a render node the engine's GPU rasterisation runs on Mesa's
/// software GL, which costs the web process more CPU time and memory than the engine's
/// own CPU rasteriser (the title bar's backdrop blur above all): the web processes are
/// asked for the latter. A value the user's environment already holds is kept, either
/// way. Changes the environment: call it before the first web process and before any
/// other thread starts. True when the variable was set here.
bool scegli_rasterizzazione(const std::filesystem::path& cartella = "/dev/dri");

}  // namespace lumora::shell::gtk
