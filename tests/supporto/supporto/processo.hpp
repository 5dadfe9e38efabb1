#pragma once
// Child processes of a test: started without a shell, in a process group of their
// own, ended (by their own id) when the object goes.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace lumora::test {

class Processo {
public:
    struct Opzioni {
        /// Program (an absolute path, or a name looked up in PATH) and its arguments.
        std::vector<std::string> argv;
        /// Variables set (or, with an empty optional, removed) on top of the test's environment.
        std::map<std::string, std::optional<std::string>> ambiente;
        /// Where standard output and error go; /dev/null when not given.
        std::optional<std::filesystem::path> registro;
        /// A descriptor of the test handed to the child as descriptor 3.
        std::optional<int> fd_3;
        std::optional<std::filesystem::path> cartella;
    };

    /// Starts the child; none (with `errore` set) when it cannot be started.
    static std::optional<Processo> avvia(const Opzioni& opzioni, std::string* errore = nullptr);

    Processo(Processo&& altro) noexcept;
    Processo& operator=(Processo&& altro) noexcept;
    Processo(const Processo&) = delete;
    Processo& operator=(const Processo&) = delete;
    ~Processo();

    pid_t pid() const { return pid_; }
    /// True while the child runs.
    bool vivo();
    /// Waits for the child to end by itself; its exit status (as waitpid gives it),
    /// none when it is still running after `limite`.
    std::optional<int> attendi(std::chrono::milliseconds limite);
    /// Asks the child's group to end (SIGTERM), then forces it (SIGKILL) after `grazia`.
    void termina(std::chrono::milliseconds grazia = std::chrono::milliseconds(3000));

private:
    explicit Processo(pid_t pid) : pid_(pid) {}
    pid_t pid_ = -1;
    std::optional<int> stato_;
};

/// Runs a program to its end; its exit code, or none when it could not be started,
/// was killed by a signal or ran longer than `limite` (it is then ended).
std::optional<int> esegui_comando(
    const std::vector<std::string>& argv,
    std::chrono::milliseconds limite = std::chrono::milliseconds(30000),
    const std::optional<std::filesystem::path>& registro = std::nullopt);

/// Reads one line (without its line break) from `fd` within `limite`; none on end
/// of file, error or time out.
std::optional<std::string> leggi_riga(int fd, std::chrono::milliseconds limite);

/// Polls `condizione` every `passo` until it holds or `limite` passes.
template <typename F>
bool attendi_che(F condizione, std::chrono::milliseconds limite,
                 std::chrono::milliseconds passo = std::chrono::milliseconds(20));

/// `radice` and every process it started, their children included (from the parents
/// in /proc/<pid>/stat), `radice` first.
std::vector<pid_t> albero_processi(pid_t radice);

/// The name the kernel keeps for `pid` (/proc/<pid>/comm), empty when it is gone.
std::string nome_processo(pid_t pid);

/// The environment `pid` started with, one "NAME=value" per entry.
std::vector<std::string> ambiente_processo(pid_t pid);

/// Sets an environment variable of the test process (none removes it) and puts the
/// previous value back when the object goes.
class VariabileAmbiente {
public:
    VariabileAmbiente(std::string nome, std::optional<std::string> valore);
    ~VariabileAmbiente();
    VariabileAmbiente(const VariabileAmbiente&) = delete;
    VariabileAmbiente& operator=(const VariabileAmbiente&) = delete;

private:
    std::string nome_;
    std::optional<std::string> precedente_;
};

}  // namespace lumora::test

#include <thread>

template <typename F>
bool lumora::test::attendi_che(F condizione, std::chrono::milliseconds limite,
                               std::chrono::milliseconds passo) {
    const auto fine = std::chrono::steady_clock::now() + limite;
    while (true) {
        if (condizione()) return true;
        if (std::chrono::steady_clock::now() >= fine) return false;
        std::this_thread::sleep_for(passo);
    }
}
