/*
 * Starts children with posix_spawn and follows them to their end, with helpers that read lines,
 * the environment and /proc. A child is polled through vivo, which alone calls waitpid and keeps
 * the status; attendi, termina and the destructor all rely on it, so a status is collected once
 * and signals go out only while the child is known to run. After termina or a move the object is
 * empty and later calls do nothing.
 */
#include "supporto/processo.hpp"

#include "supporto/cartelle.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <sstream>
#include <fstream>

extern char** environ;

namespace lumora::test {

namespace {

// Starts from the environment as it is at this moment, so variables changed by a live
// VariabileAmbiente reach the child. The map leaves one entry per name, with the changes winning.
std::vector<std::string> ambiente_figlio(
    const std::map<std::string, std::optional<std::string>>& modifiche) {
    std::map<std::string, std::string> variabili;
    for (char** e = environ; e && *e; ++e) {
        std::string voce(*e);
        const auto uguale = voce.find('=');
        if (uguale == std::string::npos) continue;
        variabili[voce.substr(0, uguale)] = voce.substr(uguale + 1);
    }
    for (const auto& [nome, valore] : modifiche) {
        if (valore) {
            variabili[nome] = *valore;
        } else {
            variabili.erase(nome);
        }
    }
    std::vector<std::string> voci;
    for (const auto& [nome, valore] : variabili) voci.push_back(nome + "=" + valore);
    return voci;
}

}  // namespace

std::optional<Processo> Processo::avvia(const Opzioni& opzioni, std::string* errore) {
    const auto fallisci = [&](const std::string& testo) -> std::optional<Processo> {
        if (errore) *errore = testo;
        return std::nullopt;
    };
    if (opzioni.argv.empty()) return fallisci("no program");

    posix_spawn_file_actions_t azioni;
    posix_spawn_file_actions_init(&azioni);
    posix_spawnattr_t attributi;
    posix_spawnattr_init(&attributi);

    const std::string registro = opzioni.registro ? opzioni.registro->string() : "/dev/null";
    posix_spawn_file_actions_addopen(&azioni, 0, "/dev/null", O_RDONLY, 0);
    // Appending keeps what an earlier run left in the file; descriptor 2 is then a copy of 1, so
    // both streams share one position.
    posix_spawn_file_actions_addopen(&azioni, 1, registro.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0644);
    posix_spawn_file_actions_adddup2(&azioni, 1, 2);
    if (opzioni.fd_3) posix_spawn_file_actions_adddup2(&azioni, *opzioni.fd_3, 3);
    std::string cartella;
    if (opzioni.cartella) {
        cartella = opzioni.cartella->string();
        // File actions run in the order they were added: the log is opened before this change of
        // folder, so a relative log path is resolved from the test's folder.
        posix_spawn_file_actions_addchdir_np(&azioni, cartella.c_str());
    }

    // A group of its own, so that ending it reaches its children too; default
    // signal handling and an empty mask whatever the test set.
    sigset_t vuoto;
    sigemptyset(&vuoto);
    sigset_t predefiniti;
    sigemptyset(&predefiniti);
    for (int s : {SIGTERM, SIGINT, SIGPIPE, SIGCHLD, SIGHUP, SIGUSR1, SIGUSR2})
        sigaddset(&predefiniti, s);
    posix_spawnattr_setflags(
        &attributi, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // Zero makes the child's own pid the group's id, which is what lets termina signal the group
    // as -pid_.
    posix_spawnattr_setpgroup(&attributi, 0);
    posix_spawnattr_setsigmask(&attributi, &vuoto);
    posix_spawnattr_setsigdefault(&attributi, &predefiniti);

    std::vector<char*> argv;
    for (const auto& a : opzioni.argv) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const auto voci = ambiente_figlio(opzioni.ambiente);
    // These pointers lead into the strings of voci, which must stay alive and unchanged until the
    // spawn returns.
    std::vector<char*> envp;
    for (const auto& v : voci) envp.push_back(const_cast<char*>(v.c_str()));
    envp.push_back(nullptr);

    pid_t pid = -1;
    const int esito = posix_spawnp(&pid, argv[0], &azioni, &attributi, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&azioni);
    posix_spawnattr_destroy(&attributi);
    // posix_spawnp returns the error number itself, so errno is not consulted.
    if (esito != 0) return fallisci(opzioni.argv[0] + ": " + std::strerror(esito));
    return Processo(pid);
}

Processo::Processo(Processo&& altro) noexcept : pid_(altro.pid_), stato_(altro.stato_) {
    altro.pid_ = -1;
}

Processo& Processo::operator=(Processo&& altro) noexcept {
    if (this != &altro) {
        // The child held so far is ended first, which can block for the grace period and more.
        termina();
        pid_ = altro.pid_;
        stato_ = altro.stato_;
        altro.pid_ = -1;
    }
    return *this;
}

Processo::~Processo() {
    termina();
}

bool Processo::vivo() {
    // Once the status is collected the system may give the pid to another process, so it is not
    // waited for again.
    if (pid_ <= 0 || stato_) return false;
    int stato = 0;
    const pid_t r = waitpid(pid_, &stato, WNOHANG);
    if (r == pid_) {
        stato_ = stato;
        return false;
    }
    // Zero means still running; an error counts as not alive but stores no status, and attendi
    // then gives none.
    return r == 0;
}

std::optional<int> Processo::attendi(std::chrono::milliseconds limite) {
    if (pid_ <= 0) return std::nullopt;
    // Running out of time leaves the child running, so the caller may wait again or call termina.
    attendi_che([this] { return !vivo(); }, limite, std::chrono::milliseconds(10));
    return stato_;
}

void Processo::termina(std::chrono::milliseconds grazia) {
    if (pid_ <= 0) return;
    if (vivo()) {
        kill(-pid_, SIGTERM);
        if (!attendi(grazia)) {
            kill(-pid_, SIGKILL);
            // This second wait also collects the killed child, which would otherwise stay a
            // zombie.
            attendi(std::chrono::milliseconds(5000));
        }
    }
    pid_ = -1;
}

std::optional<int> esegui_comando(const std::vector<std::string>& argv,
                                  std::chrono::milliseconds limite,
                                  const std::optional<std::filesystem::path>& registro) {
    Processo::Opzioni opzioni;
    opzioni.argv = argv;
    opzioni.registro = registro;
    auto processo = Processo::avvia(opzioni);
    if (!processo) return std::nullopt;
    const auto stato = processo->attendi(limite);
    if (!stato) {
        // Ending comes on top of the limit: with 30000 ms, the 3000 ms grace and the 5000 ms last
        // wait, a call can take about 38000 ms.
        processo->termina();
        return std::nullopt;
    }
    if (!WIFEXITED(*stato)) return std::nullopt;
    return WEXITSTATUS(*stato);
}

std::optional<std::string> leggi_riga(int fd, std::chrono::milliseconds limite) {
    const auto fine = std::chrono::steady_clock::now() + limite;
    std::string riga;
    while (true) {
        const auto resto = std::chrono::duration_cast<std::chrono::milliseconds>(
            fine - std::chrono::steady_clock::now());
        // Also keeps a negative time from poll, which would wait without end.
        if (resto.count() <= 0) return std::nullopt;
        pollfd p{fd, POLLIN, 0};
        const int pronto = poll(&p, 1, static_cast<int>(resto.count()));
        if (pronto < 0 && errno == EINTR) continue;
        if (pronto <= 0) return std::nullopt;
        char c = 0;
        // One byte at a time, so nothing after the line break is consumed and the next call starts
        // at the following line.
        const ssize_t letti = read(fd, &c, 1);
        if (letti < 0 && errno == EINTR) continue;
        // Text read before end of file without a line break is dropped.
        if (letti <= 0) return std::nullopt;
        if (c == '\n') return riga;
        riga.push_back(c);
    }
}

VariabileAmbiente::VariabileAmbiente(std::string nome, std::optional<std::string> valore)
    : nome_(std::move(nome)) {
    // Copied before the change below, which may invalidate the pointer. Objects on the same
    // variable must go in reverse order of creation to restore the first value.
    if (const char* v = std::getenv(nome_.c_str())) precedente_ = v;
    if (valore) {
        setenv(nome_.c_str(), valore->c_str(), 1);
    } else {
        unsetenv(nome_.c_str());
    }
}

VariabileAmbiente::~VariabileAmbiente() {
    if (precedente_) {
        setenv(nome_.c_str(), precedente_->c_str(), 1);
    } else {
        unsetenv(nome_.c_str());
    }
}

std::vector<pid_t> albero_processi(pid_t radice) {
    std::multimap<pid_t, pid_t> figli;
    for (const auto& voce : std::filesystem::directory_iterator("/proc")) {
        // Entries that are not processes, such as "self", convert to 0 and are skipped.
        const pid_t pid = static_cast<pid_t>(std::atoi(voce.path().filename().c_str()));
        if (pid <= 0) continue;
        // Read through leggi_testo: a process that ends between the open and the read
        // fails the read with ESRCH, which a stream buffer iterator would throw.
        const std::string testo = leggi_testo(voce.path() / "stat").value_or("");
        // The name may hold spaces and parentheses: the fields start after the last ')'.
        const auto chiusa = testo.rfind(')');
        if (chiusa == std::string::npos) continue;
        // For "42 (a) b) S 7" the rest is " S 7": state S, parent 7.
        std::istringstream resto(testo.substr(chiusa + 1));
        char stato = 0;
        pid_t genitore = 0;
        if (resto >> stato >> genitore) figli.emplace(genitore, pid);
    }
    std::vector<pid_t> tutti = {radice};
    // The list grows while it is walked, hence an index and not an iterator. With 11 and 12
    // started by 10, and 13 by 11, root 10 gives 10, 11, 12, 13.
    for (std::size_t i = 0; i < tutti.size(); ++i) {
        const auto [da, a] = figli.equal_range(tutti[i]);
        for (auto it = da; it != a; ++it) tutti.push_back(it->second);
    }
    return tutti;
}

std::string nome_processo(pid_t pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string nome;
    std::getline(comm, nome);
    return nome;
}

std::vector<std::string> ambiente_processo(pid_t pid) {
    // Entries end in a null byte, so a value with line breaks stays whole; a file that cannot be
    // opened gives an empty list.
    std::ifstream file("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
    std::vector<std::string> voci;
    std::string voce;
    while (std::getline(file, voce, '\0')) voci.push_back(voce);
    return voci;
}

}  // namespace lumora::test
