#pragma once
// What the tray menu's watcher reads of the pointer and the taskbars, where the
// platform can give it: a backend that can read them registers one as managed
// state (AppHandle::stato<SondaMenu>()). Without one the watcher has nothing to
// test and only ends with its opening.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "shell/geometria.hpp"

namespace lumora::shell {

/// At most this many secondary taskbars are read, beside the main one.
inline constexpr std::size_t MASSIMO_BARRE_SECONDARIE = 8;

/// A taskbar window and its top-left corner.
struct PosizioneBarra {
    std::uint64_t handle = 0;
    std::int32_t sinistra = 0;
    std::int32_t alto = 0;
    bool operator==(const PosizioneBarra&) const = default;
};

class SondaMenu {
public:
    virtual ~SondaMenu() = default;
    /// The pointer in physical screen pixels; none when it cannot be read.
    virtual std::optional<PosizioneFisica> cursore() = 0;
    /// A mouse button (left, right or middle) is down.
    virtual bool pulsante_premuto() = 0;
    /// The taskbar windows and their top-left corners, main one first.
    virtual std::vector<PosizioneBarra> barre() = 0;
    /// The top-left corner of a taskbar window now; none when it cannot be read.
    virtual std::optional<PosizioneFisica> angolo_barra(std::uint64_t handle) = 0;
    /// Forces the window with that native handle to the foreground, where the
    /// platform refuses it to a program that is not already there. Nothing by default.
    virtual void porta_in_primo_piano(std::uintptr_t /*maniglia*/) {}
};

}  // namespace lumora::shell
