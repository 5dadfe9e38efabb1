#pragma once
// Fixed loopback ports shared by every test run on the machine. A test build that
// must listen on (or find closed) a port compiled into it holds a lock for that
// port first, so a second run of the suite (another checkout, another build folder)
// waits for it instead of failing. CTest's resource locks only order the tests of
// one run; this lock is the system's, on a file in /tmp, and the system drops it
// when the process ends however it ends.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace lumora::test {

/// Holds one port's lock for as long as it lives.
class BloccoPorta {
public:
    /// Waits until no other process holds `porta`, then holds it. None (with
    /// `errore`) when the lock file cannot be opened or locked.
    static std::unique_ptr<BloccoPorta> prendi(std::uint16_t porta, std::string* errore = nullptr);
    /// "/tmp/lumora-porta-<porta>.lock": the same for every user and every run.
    static std::filesystem::path file(std::uint16_t porta);

    ~BloccoPorta();
    BloccoPorta(const BloccoPorta&) = delete;
    BloccoPorta& operator=(const BloccoPorta&) = delete;

private:
    explicit BloccoPorta(int fd) : fd_(fd) {}
    int fd_;
};

/// A test program's hold on a fixed port, from before its first test until it ends.
/// Every test file that needs it registers it at namespace scope; the files of one
/// program share one hold per port:
///   const auto* const porta = registra_tieni_porta(PORTA);
/// Listing the tests (CTest's discovery) does not take the lock.
class TieniPorta : public ::testing::Environment {
public:
    explicit TieniPorta(std::uint16_t porta) : porta_(porta) {}
    void SetUp() override;

private:
    std::uint16_t porta_;
    std::unique_ptr<BloccoPorta> blocco_;
};

/// The program's hold on `porta`: registered as a test environment by the first call,
/// returned by the next ones.
TieniPorta* registra_tieni_porta(std::uint16_t porta);

}  // namespace lumora::test
