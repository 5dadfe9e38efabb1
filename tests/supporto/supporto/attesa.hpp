#pragma once
// Waiting in tests that drive an application from a thread of their own: a condition
// polled until it holds, and work run on the application's UI thread for its result.
// Header-only.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "shell/app.hpp"

namespace lumora::test {

/// Polls `condizione` until it holds or `limite` passes; true when it held.
inline bool attendi(const std::function<bool()>& condizione,
                    std::chrono::milliseconds limite = std::chrono::seconds(20)) {
    const auto fine = std::chrono::steady_clock::now() + limite;
    while (std::chrono::steady_clock::now() < fine) {
        if (condizione()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condizione();
}

/// Runs `f` on the UI thread and gives its result: directly when called there, else
/// queued there and waited for.
template <typename F>
auto su_ui(const shell::AppHandle& app, F f) -> decltype(f()) {
    if (app.su_thread_ui()) return f();
    std::promise<decltype(f())> promessa;
    auto futuro = promessa.get_future();
    EXPECT_TRUE(app.esegui_su_ui([&] { promessa.set_value(f()); }));
    return futuro.get();
}

}  // namespace lumora::test
