#include "supporto/blocco_porta.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <map>

namespace lumora::test {

std::filesystem::path BloccoPorta::file(std::uint16_t porta) {
    // Not $TMPDIR nor $XDG_RUNTIME_DIR: the port belongs to the whole machine, so
    // runs with different environments (or users) must meet on the same file.
    return std::filesystem::path("/tmp") / ("lumora-porta-" + std::to_string(porta) + ".lock");
}

std::unique_ptr<BloccoPorta> BloccoPorta::prendi(std::uint16_t porta, std::string* errore) {
    const auto percorso = file(porta);
    // Opened read-only, never truncated or written, never through a symbolic link:
    // the file only carries the lock. Readable by all so that another user's run
    // can lock it too.
    const int fd = ::open(percorso.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (errore) *errore = "cannot open " + percorso.string() + ": " + std::strerror(errno);
        return nullptr;
    }
    int esito = ::flock(fd, LOCK_EX | LOCK_NB);
    if (esito != 0 && errno == EWOULDBLOCK) {
        std::cerr << "port " << porta << " is held by another test run (" << percorso.string()
                  << "): waiting" << std::endl;
        // CTest's timeout for the test bounds the wait.
        do {
            esito = ::flock(fd, LOCK_EX);
        } while (esito != 0 && errno == EINTR);
    }
    if (esito != 0) {
        if (errore) *errore = "cannot lock " + percorso.string() + ": " + std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<BloccoPorta>(new BloccoPorta(fd));
}

BloccoPorta::~BloccoPorta() {
    ::close(fd_);
}

TieniPorta* registra_tieni_porta(std::uint16_t porta) {
    // A function-local table: the test files' static initialisers run in any order.
    static std::map<std::uint16_t, TieniPorta*> registrati;
    auto& tieni = registrati[porta];
    if (tieni == nullptr) {
        tieni = new TieniPorta(porta);
        ::testing::AddGlobalTestEnvironment(tieni);
    }
    return tieni;
}

void TieniPorta::SetUp() {
    if (blocco_) return;
    std::string errore;
    blocco_ = BloccoPorta::prendi(porta_, &errore);
    ASSERT_TRUE(blocco_) << errore;
}

}  // namespace lumora::test
