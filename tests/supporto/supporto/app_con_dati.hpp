#pragma once
// A test's application on the in-memory backend with an empty context, keeping its
// data in a folder of the test's own. Header-only: the test folders that include it
// link the in-memory shell.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <unistd.h>

#include "shell/app.hpp"
#include "shell/contesto.hpp"
#include "shell/memoria/backend_memoria.hpp"

namespace lumora::test {

/// The folder "<prefisso>-<process>-<test>" under the system's temporary folder, for
/// the running test; what an earlier run left there is removed.
inline std::filesystem::path cartella_del_test(const std::string& prefisso) {
    auto cartella = std::filesystem::temp_directory_path() /
                    (prefisso + "-" + std::to_string(::getpid()) + "-" +
                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(cartella);
    return cartella;
}

/// Each test builds the application anew on its own data folder (cartella_del_test),
/// removed at the end.
class ProvaConCartellaDati : public ::testing::Test {
protected:
    explicit ProvaConCartellaDati(std::string prefisso) : prefisso_(std::move(prefisso)) {}

    void SetUp() override {
        cartella_ = cartella_del_test(prefisso_);
        shell::Builder builder(std::make_unique<shell::memoria::BackendMemoria>());
        builder.cartella_dati(cartella_);
        auto costruita = builder.costruisci(shell::ContestoApp{});
        ASSERT_TRUE(costruita.ok());
        applicazione_.emplace(std::move(costruita.valore()));
        app_ = applicazione_->handle();
    }
    void TearDown() override { std::filesystem::remove_all(cartella_); }

    std::filesystem::path cartella_;
    std::optional<shell::Applicazione> applicazione_;
    shell::AppHandle app_;

private:
    std::string prefisso_;
};

}  // namespace lumora::test
