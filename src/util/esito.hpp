#pragma once
// The outcome of an operation that can fail: success, or an error text; and a value
// or an error text. Every tier returns these, and the compiler insists that the
// caller looks at them.

#include <optional>
#include <string>
#include <utility>

namespace lumora::util {

class [[nodiscard]] Esito {
public:
    Esito() = default;
    static Esito errore(std::string testo) {
        Esito e;
        e.errore_ = std::move(testo);
        return e;
    }
    bool ok() const { return !errore_.has_value(); }
    explicit operator bool() const { return ok(); }
    /// The error text; empty on success.
    const std::string& testo() const {
        static const std::string vuoto;
        return errore_ ? *errore_ : vuoto;
    }

private:
    std::optional<std::string> errore_;
};

/// A value or an error text.
template <typename T>
class [[nodiscard]] Risultato {
public:
    Risultato(T valore) : valore_(std::move(valore)) {}  // NOLINT(google-explicit-constructor)
    static Risultato errore(std::string testo) { return Risultato(std::move(testo), 0); }
    bool ok() const { return valore_.has_value(); }
    explicit operator bool() const { return ok(); }
    T& valore() { return *valore_; }
    const T& valore() const { return *valore_; }
    T& operator*() { return *valore_; }
    const T& operator*() const { return *valore_; }
    T* operator->() { return &*valore_; }
    const T* operator->() const { return &*valore_; }
    const std::string& testo_errore() const { return errore_; }
    /// The outcome without the value.
    Esito esito() const { return ok() ? Esito() : Esito::errore(errore_); }

private:
    Risultato(std::string errore, int) : errore_(std::move(errore)) {}
    std::optional<T> valore_;
    std::string errore_;
};

}  // namespace lumora::util
