#pragma once
// Test helpers: child processes with pipes, a private session bus (tests/supporto),
// an X server of its own (Xvfb), temporary folders and environments.

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "supporto/bus_privato.hpp"
#include "supporto/cartelle.hpp"

extern char** environ;

namespace prova {

using namespace std::chrono_literals;

using lumora::test::CartellaTemporanea;

/// This process's environment with some variables set (a value) or removed (none).
inline std::vector<std::string> ambiente(
    const std::map<std::string, std::optional<std::string>>& modifiche) {
    std::vector<std::string> risultato;
    for (char** v = environ; *v; ++v) {
        const std::string voce = *v;
        const std::string nome = voce.substr(0, voce.find('='));
        if (!modifiche.contains(nome)) risultato.push_back(voce);
    }
    for (const auto& [nome, valore] : modifiche) {
        if (valore) risultato.push_back(nome + "=" + *valore);
    }
    return risultato;
}

/// Reads one line (without its line break) from `fd`, waiting at most `limite`.
/// None at end of file or on timeout.
inline std::optional<std::string> leggi_riga(int fd, std::string& buffer,
                                             std::chrono::milliseconds limite) {
    const auto scadenza = std::chrono::steady_clock::now() + limite;
    for (;;) {
        if (const auto a_capo = buffer.find('\n'); a_capo != std::string::npos) {
            std::string riga = buffer.substr(0, a_capo);
            buffer.erase(0, a_capo + 1);
            return riga;
        }
        const auto resta = std::chrono::duration_cast<std::chrono::milliseconds>(
            scadenza - std::chrono::steady_clock::now());
        if (resta.count() <= 0) return std::nullopt;
        pollfd p{fd, POLLIN, 0};
        const int pronti = poll(&p, 1, static_cast<int>(resta.count()));
        if (pronti < 0 && errno == EINTR) continue;
        if (pronti <= 0) return std::nullopt;
        char blocco[4096];
        const ssize_t letti = read(fd, blocco, sizeof blocco);
        if (letti < 0 && errno == EINTR) continue;
        if (letti <= 0) return std::nullopt;
        buffer.append(blocco, static_cast<std::size_t>(letti));
    }
}

/// A child process started with fork and execve. Its standard input and output are
/// pipes of ours; its standard error is ours. Ended (TERM, then KILL) at destruction
/// when it still runs.
class Processo {
public:
    struct Opzioni {
        std::vector<std::string> argv;  ///< argv[0] is the program's path
        std::vector<std::string> ambiente = prova::ambiente({});
        std::optional<std::filesystem::path> cartella;
        /// Extra descriptors: (descriptor of ours, number in the child).
        std::vector<std::pair<int, int>> descrittori;
        bool uscita_nulla = false;  ///< standard output to /dev/null instead of a pipe
        /// Runs the child as this user and group (the test must run as root).
        std::optional<std::pair<uid_t, gid_t>> utente;
    };

    static std::unique_ptr<Processo> avvia(const Opzioni& opzioni) {
        int ingresso[2];
        int uscita[2];
        if (pipe2(ingresso, O_CLOEXEC) != 0) return nullptr;
        if (pipe2(uscita, O_CLOEXEC) != 0) return nullptr;
        std::vector<char*> argv;
        for (const auto& a : opzioni.argv) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (const auto& e : opzioni.ambiente) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        const std::string cartella = opzioni.cartella ? opzioni.cartella->string() : std::string();
        const int nulla = open("/dev/null", O_WRONLY | O_CLOEXEC);

        const pid_t pid = fork();
        if (pid < 0) return nullptr;
        if (pid == 0) {
            // Only async-signal-safe calls between fork and exec.
            dup2(ingresso[0], 0);
            dup2(opzioni.uscita_nulla ? nulla : uscita[1], 1);
            for (const auto& [nostro, suo] : opzioni.descrittori) dup2(nostro, suo);
            if (opzioni.utente) {
                if (setgroups(0, nullptr) != 0 || setgid(opzioni.utente->second) != 0 ||
                    setuid(opzioni.utente->first) != 0) {
                    _exit(125);
                }
            }
            if (!cartella.empty() && chdir(cartella.c_str()) != 0) _exit(126);
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        close(nulla);
        close(ingresso[0]);
        close(uscita[1]);
        auto p = std::unique_ptr<Processo>(new Processo());
        p->pid_ = pid;
        p->stdin_ = ingresso[1];
        p->stdout_ = uscita[0];
        return p;
    }

    ~Processo() {
        chiudi_stdin();
        if (!stato_) {
            kill(pid_, SIGTERM);
            if (!attendi(3s)) {
                kill(pid_, SIGKILL);
                attendi(10s);
            }
        }
        if (stdout_ >= 0) close(stdout_);
    }

    pid_t pid() const { return pid_; }

    std::optional<std::string> leggi_riga(std::chrono::milliseconds limite = 30s) {
        return prova::leggi_riga(stdout_, buffer_, limite);
    }

    void chiudi_stdin() {
        if (stdin_ >= 0) close(stdin_);
        stdin_ = -1;
    }

    /// The exit code (or minus the signal), none when it still runs after `limite`.
    std::optional<int> attendi(std::chrono::milliseconds limite = 30s) {
        if (stato_) return stato_;
        const auto scadenza = std::chrono::steady_clock::now() + limite;
        for (;;) {
            int stato = 0;
            const pid_t r = waitpid(pid_, &stato, WNOHANG);
            if (r == pid_) {
                stato_ = WIFEXITED(stato) ? WEXITSTATUS(stato) : -WTERMSIG(stato);
                return stato_;
            }
            if (std::chrono::steady_clock::now() >= scadenza) return std::nullopt;
            std::this_thread::sleep_for(5ms);
        }
    }

private:
    Processo() = default;
    pid_t pid_ = -1;
    int stdin_ = -1;
    int stdout_ = -1;
    std::string buffer_;
    std::optional<int> stato_;
};

/// A session bus of the test's own (tests/supporto).
using lumora::test::BusPrivato;

/// An X server of the test's own (Xvfb). The display number is taken from the
/// process id rather than from Xvfb's own search, which races with the servers
/// other tests start at the same moment; a number in use makes Xvfb end at once,
/// and the next one is tried.
class ServerX {
public:
    static std::unique_ptr<ServerX> avvia() {
        const int base = 200 + static_cast<int>(getpid() % 5000) * 4;
        for (int numero = base; numero < base + 40; ++numero) {
            int canale[2];
            if (pipe2(canale, O_CLOEXEC) != 0) return nullptr;
            Processo::Opzioni opzioni;
            opzioni.argv = {"/usr/bin/Xvfb",
                            ":" + std::to_string(numero),
                            "-displayfd",
                            "3",
                            "-noreset",
                            "-nolisten",
                            "tcp",
                            "-screen",
                            "0",
                            "1024x768x24"};
            opzioni.descrittori = {{canale[1], 3}};
            opzioni.uscita_nulla = true;
            auto server = std::unique_ptr<ServerX>(new ServerX());
            server->xvfb_ = Processo::avvia(opzioni);
            close(canale[1]);
            std::string buffer;
            // Written once the server accepts clients; end of file when it gave up.
            const auto pronto = server->xvfb_ ? leggi_riga(canale[0], buffer, 30s) : std::nullopt;
            close(canale[0]);
            if (pronto == std::to_string(numero)) {
                server->display_ = ":" + *pronto;
                return server;
            }
        }
        return nullptr;
    }
    const std::string& display() const { return display_; }

private:
    ServerX() = default;
    std::unique_ptr<Processo> xvfb_;
    std::string display_;
};

/// Waits (really) until `condizione` holds, calling `passo` between checks.
template <typename C, typename P>
bool attendi_che(C condizione, P passo, std::chrono::milliseconds limite = 20s) {
    const auto scadenza = std::chrono::steady_clock::now() + limite;
    while (!condizione()) {
        if (std::chrono::steady_clock::now() >= scadenza) return false;
        passo();
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

inline std::string esadecimale(const std::string& byte) {
    static const char* cifre = "0123456789abcdef";
    std::string risultato;
    for (const unsigned char c : byte) {
        risultato += cifre[c >> 4];
        risultato += cifre[c & 15];
    }
    return risultato;
}

inline std::string da_esadecimale(const std::string& testo) {
    std::string risultato;
    for (std::size_t i = 0; i + 1 < testo.size(); i += 2) {
        risultato += static_cast<char>(std::stoi(testo.substr(i, 2), nullptr, 16));
    }
    return risultato;
}

}  // namespace prova
