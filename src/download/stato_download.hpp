#pragma once
// Progress of the current download or save, in managed state.

#include <cstdint>
#include <mutex>
#include <string>

namespace lumora {

struct StatoDownload {
    std::mutex mutex;
    /// -1 idle or failed, 0 to 99 in progress, 100 done.
    std::int32_t percentuale = -1;
    std::string messaggio;
    std::string percorso;
};

}  // namespace lumora
