#pragma once
// The notification pipeline: every notification of the client goes through here.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "shell/app.hpp"

namespace lumora {

/// Files the notification in the activity list and shows it as a toast, unless its
/// category is switched off; returns before any toast is shown; never fails.
void invia_notifica(const shell::AppHandle& app, const std::string& titolo,
                    const std::string& corpo, const std::string& percorso, const std::string& tipo,
                    const std::string& id);

/// The lane of the task runtime that runs the notifications of `accoda_notifica`: one
/// at a time, in the order they were queued.
inline constexpr std::string_view CORSIA_NOTIFICHE = "notifiche";

/// `invia_notifica` on a worker of the application's task runtime, so that the caller
/// (the UI thread) returns at once while the activity list is written and flushed, the
/// busy state is read and the toast is shown. The notifications queued here are filed
/// and shown one at a time, in the order queued (lane CORSIA_NOTIFICHE). `poi`, when
/// given, runs on the same worker once the pipeline has ended. When the runtime cannot
/// take the work (the application is ending), the notice is dropped and `poi` runs at
/// once on the caller's thread.
void accoda_notifica(const shell::AppHandle& app, std::string titolo, std::string corpo,
                     std::string percorso, std::string tipo, std::string id,
                     std::function<void()> poi = {});

/// For the client's own notifications decided on other threads (the update checks):
/// the notification is handed to the UI thread, which queues it as `accoda_notifica`
/// does, so it enters the pipeline in the order of the UI thread's work, behind what
/// the pages asked for before; called on the UI thread, it queues it at once. `poi`,
/// when given, runs once the pipeline has ended, or once the notification is dropped
/// because the application is ending. When the UI thread has ended, the pipeline runs
/// on the caller's thread.
void posta_notifica(const shell::AppHandle& app, std::string titolo, std::string corpo,
                    std::string percorso, std::string tipo, std::string id,
                    std::function<void()> poi = {});

/// Cuts, in characters (Unicode scalar values).
inline constexpr std::size_t MASSIMO_TITOLO = 120;
inline constexpr std::size_t MASSIMO_CORPO = 300;
inline constexpr std::size_t MASSIMO_TIPO = 40;

/// Where every path that is neither a site path nor "store:" leads.
inline constexpr std::string_view PERCORSO_NOTIFICHE = "/notifications/";

/// The path as received when it begins with "/" or is exactly "store:"; otherwise
/// (an empty path included) PERCORSO_NOTIFICHE.
std::string normalizza_percorso(std::string_view percorso);

}  // namespace lumora
