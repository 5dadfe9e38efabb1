#pragma once
// One owner for every handle the program gets from a C interface: GLib and GObject
// values, Win32 handles, COM interface pointers. The traits say what "none" is and
// how the handle is given back; the owner is move-only and gives it back once. Traits
// whose interface has more than one "none" value (Win32 kernel handles: null and
// INVALID_HANDLE_VALUE) also say which handles are valid, with `valida`.
//
//   using File = Risorsa<TrattiFunzione<FILE*, fclose>>;
//   using Oggetto = Risorsa<TrattiFunzione<GObject*, g_object_unref>>;
//   using Maniglia = Risorsa<TrattiManigliaWin32>;   // in the Win32 layer
//   using Finestra = Risorsa<TrattiCom<IWindow>>;     // COM: Release()

#include <type_traits>
#include <utility>

namespace lumora::util {

/// Traits of a handle freed by one function, with a null "none".
template <typename T, auto Libera>
struct TrattiFunzione {
    using Tipo = T;
    static constexpr Tipo nullo() noexcept { return Tipo{}; }
    static void libera(Tipo h) noexcept { Libera(h); }
};

/// Traits of a COM interface pointer: given back by Release().
template <typename I>
struct TrattiCom {
    using Tipo = I*;
    static constexpr Tipo nullo() noexcept { return nullptr; }
    static void libera(Tipo p) noexcept { p->Release(); }
};

template <typename Tratti>
class [[nodiscard]] Risorsa {
public:
    using Tipo = typename Tratti::Tipo;

    Risorsa() noexcept = default;
    /// Takes ownership of `h` (which may be "none").
    explicit Risorsa(Tipo h) noexcept : h_(h) {}
    ~Risorsa() { reimposta(); }

    Risorsa(const Risorsa&) = delete;
    Risorsa& operator=(const Risorsa&) = delete;
    Risorsa(Risorsa&& altra) noexcept : h_(altra.cedi()) {}
    Risorsa& operator=(Risorsa&& altra) noexcept {
        if (this != &altra) reimposta(altra.cedi());
        return *this;
    }

    Tipo get() const noexcept { return h_; }
    explicit operator bool() const noexcept { return valida(h_); }

    /// Gives back the held handle (if any) and holds `h`.
    void reimposta(Tipo h = Tratti::nullo()) noexcept {
        Tipo vecchia = std::exchange(h_, h);
        if (valida(vecchia)) Tratti::libera(vecchia);
    }
    /// Stops owning the handle and returns it.
    [[nodiscard]] Tipo cedi() noexcept { return std::exchange(h_, Tratti::nullo()); }
    /// For out-parameters: gives back the held handle and returns where to write the
    /// new one.
    Tipo* indirizzo() noexcept {
        reimposta();
        return &h_;
    }

    template <typename U = Tipo, typename = std::enable_if_t<std::is_pointer_v<U>>>
    U operator->() const noexcept {
        return h_;
    }

private:
    static bool valida(Tipo h) noexcept {
        if constexpr (requires { Tratti::valida(h); }) {
            return Tratti::valida(h);
        } else {
            return h != Tratti::nullo();
        }
    }

    Tipo h_ = Tratti::nullo();
};

}  // namespace lumora::util
