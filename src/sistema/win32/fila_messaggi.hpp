#pragma once
// A thread of its own with a message-only window and a message loop, for the system
// services that deliver to a window (hot keys, notification icons).

#include <windows.h>

#include <functional>
#include <memory>
#include <thread>

namespace lumora::sistema::win32 {

/// Owns the thread and its window. Messages other than those of the class itself go
/// to `su_messaggio`, on that thread.
class FilaMessaggi {
public:
    /// Return true when the message was handled (its result then is `risultato`).
    using GestoreMessaggio = std::function<bool(HWND, UINT, WPARAM, LPARAM, LRESULT& risultato)>;

    /// Starts the thread and waits for its window; none when either cannot be made.
    static std::unique_ptr<FilaMessaggi> avvia(GestoreMessaggio su_messaggio);
    /// Destroys the window and joins the thread (never call it from that thread).
    ~FilaMessaggi();
    FilaMessaggi(const FilaMessaggi&) = delete;
    FilaMessaggi& operator=(const FilaMessaggi&) = delete;

    HWND finestra() const { return finestra_; }
    /// Runs `lavoro` on the thread and waits for it (at once when called from it).
    void esegui(const std::function<void()>& lavoro);

private:
    struct Stato;
    FilaMessaggi(std::shared_ptr<Stato> stato, HWND finestra, std::thread thread);
    std::shared_ptr<Stato> stato_;
    HWND finestra_;
    std::thread thread_;
};

}  // namespace lumora::sistema::win32
