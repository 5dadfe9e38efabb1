#pragma once
// Shared pieces of the fuzz targets: the client on the in-memory shell (built once per
// process, with a data folder and a home of its own), the site check of navigations,
// and a reader that splits one fuzz input into several fields.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/app.hpp"
#include "shell/memoria/backend_memoria.hpp"
#include "shell/memoria/servizi_memoria.hpp"

namespace lumora::fuzz {

/// Stops the run with `messaggio` when `condizione` is false: libFuzzer keeps the
/// input that got here.
#define LUMORA_FUZZ_VERIFICA(condizione, messaggio)                           \
    do {                                                                      \
        if (!(condizione)) {                                                  \
            std::fprintf(stderr, "fuzz check failed: %s (%s)\n", #condizione, \
                         std::string(messaggio).c_str());                     \
            std::abort();                                                     \
        }                                                                     \
    } while (false)

/// The input as text.
inline std::string_view testo(const std::uint8_t* dati, std::size_t n) {
    return {reinterpret_cast<const char*>(dati), n};
}

/// Takes fields off the front of an input: each field ends at the next NUL byte
/// (the last one at the end of the input).
class Campi {
public:
    explicit Campi(std::string_view testo) : resto_(testo) {}
    std::string_view prossimo() {
        const auto fine = resto_.find('\0');
        const std::string_view campo = resto_.substr(0, fine);
        resto_ = fine == std::string_view::npos ? std::string_view{} : resto_.substr(fine + 1);
        return campo;
    }
    bool finiti() const { return resto_.empty(); }

private:
    std::string_view resto_;
};

/// The client on the in-memory shell: dispatcher and window events installed, fake
/// clock and thread starter, recording opener and notifier, no toast service, the
/// default preferences, a hidden main window on the site and the hidden mini player.
/// HOME and the XDG folders point into a private temporary folder, so no command
/// touches the user's files.
struct Client {
    std::filesystem::path cartella;
    util::OrologioFinto orologio;
    shell::memoria::BackendMemoria* backend = nullptr;
    std::optional<shell::Applicazione> applicazione;
    shell::AppHandle app;
    std::shared_ptr<shell::memoria::ApritoreMemoria> apritore;
    std::shared_ptr<shell::memoria::NotificatoreMemoria> notificatore;

    /// Runs what the window operations queued for the UI thread and drops the work
    /// handed to the fake thread starter (downloads, timers: nothing leaves the process).
    void svuota();
    /// Drops the application (the next `client()` builds a new one), with whatever it
    /// holds: for an input that closed the main window or queued work.
    void smaltisci();
};

/// The process's client, built on first use with `plugin` (when given).
Client& client(std::unique_ptr<shell::Plugin> plugin = nullptr);

/// Whether `url` is on the site: https, the site's host and port, no user name or
/// password, and its text begins with the site's origin followed by "/".
bool sul_sito(const std::string& url);

/// The site's origin, as the URL parser gives it.
const std::string& origine_sito();

}  // namespace lumora::fuzz
