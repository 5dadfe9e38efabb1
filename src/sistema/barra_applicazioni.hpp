#pragma once
// The system's taskbar: the taskbar list (thumbnail buttons, overlay icon), the
// flash of a taskbar button, the jump list's tasks, the subclass of a window with
// its message registration, native icons and the raising of a window. Handles of
// the system (windows, icons) travel as plain integers; 0 is "none". An operation
// that fails says what failed (the system's error code with it where there is one).
//
// On Linux there is no such taskbar: the stand-in reports every operation as not
// available, so the client takes its failure paths.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "util/esito.hpp"
#include "util/immagine.hpp"

namespace lumora::sistema {

/// A native window (HWND on Windows); 0 is none.
using ManigliaFinestra = std::uintptr_t;
/// A native icon (HICON on Windows); 0 is none.
using ManigliaIcona = std::uintptr_t;

/// Units of a thumbnail button's tooltip, the terminating zero included.
inline constexpr std::size_t UNITA_SUGGERIMENTO = 260;

/// What the mask of a thumbnail button says is given, and its flags (the values of
/// the system's button structure).
inline constexpr std::uint32_t PULSANTE_CON_BITMAP = 0x01;
inline constexpr std::uint32_t PULSANTE_CON_ICONA = 0x02;
inline constexpr std::uint32_t PULSANTE_CON_SUGGERIMENTO = 0x04;
inline constexpr std::uint32_t PULSANTE_CON_FLAG = 0x08;
inline constexpr std::uint32_t PULSANTE_ABILITATO = 0x00;

/// One thumbnail-toolbar button, member for member the system's button structure.
struct PulsanteMiniatura {
    std::uint32_t maschera = 0;
    std::uint32_t id = 0;
    std::uint32_t bitmap = 0;
    ManigliaIcona icona = 0;
    /// UTF-16 text, zero-terminated within the array.
    std::array<char16_t, UNITA_SUGGERIMENTO> suggerimento{};
    std::uint32_t flag = 0;

    bool operator==(const PulsanteMiniatura&) const = default;
};

/// One counted reference to the system's taskbar list, created and initialised;
/// destroying it releases the reference. Used on the thread that created it.
class ElencoBarra {
public:
    virtual ~ElencoBarra() = default;
    /// Adds the buttons to the window's taskbar button (once per taskbar button).
    virtual util::Esito aggiungi_pulsanti(ManigliaFinestra finestra,
                                          std::span<const PulsanteMiniatura> pulsanti) = 0;
    /// Changes buttons already added.
    virtual util::Esito aggiorna_pulsanti(ManigliaFinestra finestra,
                                          std::span<const PulsanteMiniatura> pulsanti) = 0;
    /// Puts `icona` over the window's taskbar button (0 removes the overlay);
    /// `descrizione` is the text for accessibility (UTF-8).
    virtual util::Esito imposta_sovrapposizione(ManigliaFinestra finestra, ManigliaIcona icona,
                                                std::string_view descrizione) = 0;
};

/// One task of the jump list: the program started with `argomenti`, shown with
/// `titolo` and the icon at index 0 of `icona`.
struct CompitoJumpList {
    std::string titolo;
    std::filesystem::path programma;
    std::string argomenti;
    std::filesystem::path icona;

    bool operator==(const CompitoJumpList&) const = default;
};

/// How a taskbar button is flashed.
enum class Lampeggio {
    Informativo,  ///< the taskbar button four times, the window stays where it is
    Critico,      ///< window and button until the window comes to the foreground
    Ferma,        ///< stops a running flash
};

/// A window procedure in a subclass chain, with the system's arguments: window,
/// message, its two parameters, the subclass id and its reference data.
using ProceduraSottoclasse = std::intptr_t (*)(ManigliaFinestra finestra, std::uint32_t messaggio,
                                               std::uintptr_t wparam, std::intptr_t lparam,
                                               std::uintptr_t id_sottoclasse, std::uintptr_t dati);

/// The taskbar services. The system's live for the whole process
/// (`barra_applicazioni`); tests put a recording stand-in in their place.
class BarraApplicazioni {
public:
    virtual ~BarraApplicazioni() = default;

    /// The full path of the running program; none when it cannot be read.
    virtual std::optional<std::filesystem::path> percorso_programma() = 0;

    /// A new taskbar list, created in-process and initialised; none when it cannot
    /// be created or initialised (the error detail is released).
    virtual std::unique_ptr<ElencoBarra> crea_elenco() = 0;

    /// The id of the registered window message `nome`; 0 when it cannot be registered.
    virtual std::uint32_t registra_messaggio(std::string_view nome) = 0;

    /// Installs `procedura` as a subclass of `finestra` under `id` with reference
    /// data `dati` (installing again with the same procedure and id replaces `dati`).
    virtual util::Esito installa_sottoclasse(ManigliaFinestra finestra,
                                             ProceduraSottoclasse procedura, std::uintptr_t id,
                                             std::uintptr_t dati) = 0;
    /// Removes that subclass again; fails when it was not installed here with that
    /// procedure.
    virtual util::Esito rimuovi_sottoclasse(ManigliaFinestra finestra,
                                            ProceduraSottoclasse procedura, std::uintptr_t id) = 0;
    /// Passes a message on to the next procedure in the window's subclass chain;
    /// valid only inside a subclass procedure.
    virtual std::intptr_t procedura_seguente(ManigliaFinestra finestra, std::uint32_t messaggio,
                                             std::uintptr_t wparam, std::intptr_t lparam) = 0;

    /// A `lato` x `lato` icon from 32-bit pixels in the order blue, green, red,
    /// alpha, rows top to bottom, and an all-zero one-bit mask; 0 on failure. The
    /// caller owns the icon.
    virtual ManigliaIcona crea_icona_bgra(std::uint32_t lato,
                                          std::span<const std::uint8_t> pixel) = 0;
    /// Destroys an icon made here; 0 is ignored.
    virtual void distruggi_icona(ManigliaIcona icona) = 0;

    /// Replaces the jump list of the process with these tasks in its Tasks section;
    /// all or nothing: on any failure nothing new is committed.
    virtual util::Esito pubblica_jump_list(std::span<const CompitoJumpList> compiti) = 0;

    /// Flashes (or stops flashing) the window's taskbar button.
    virtual util::Esito lampeggia(ManigliaFinestra finestra, Lampeggio modo) = 0;

    /// Raises the window to the top and asks for the foreground for it.
    virtual util::Esito porta_in_primo_piano(ManigliaFinestra finestra) = 0;

    /// A square RGBA image as a native icon (the channels reordered for
    /// `crea_icona_bgra`); 0 when the image is not square or its size does not match.
    ManigliaIcona crea_icona_rgba(const util::ImmagineRgba& immagine);
};

/// The system's taskbar services, for the whole process.
BarraApplicazioni& barra_applicazioni();

}  // namespace lumora::sistema
