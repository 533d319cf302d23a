#include "platform/files/header_map.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>

namespace files::detail {

namespace {

// The mappings the handler may replace: one slot per open data file.
constexpr int kSlots = 256;
std::atomic<std::uintptr_t> mapped[kSlots];
std::atomic<std::uintptr_t> page_size{4096};
struct sigaction before {};

void pass_on(int sig, siginfo_t* info, void* context) {
  if (before.sa_flags & SA_SIGINFO) {
    before.sa_sigaction(sig, info, context);
  } else if (before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN) {
    before.sa_handler(sig);
  } else {
    // Not one of ours: the default action ends the process as it would have,
    // a fault when the access is made again on return, a signal sent at once.
    signal(sig, SIG_DFL);
    if (info->si_code <= 0) raise(sig);
  }
}

void on_bus_error(int sig, siginfo_t* info, void* context) {
  const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
  const std::uintptr_t page = page_size.load(std::memory_order_relaxed);
  for (const auto& slot : mapped) {
    const std::uintptr_t base = slot.load(std::memory_order_acquire);
    if (base == 0 || at < base || at >= base + page) continue;
    // The file no longer reaches this page: zeros in its place, read-only as before.
    mmap(reinterpret_cast<void*>(base), page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED,
         -1, 0);
    return;
  }
  pass_on(sig, info, context);
}

void install_handler() {
  static std::once_flag once;
  std::call_once(once, [] {
    const long page = sysconf(_SC_PAGESIZE);
    if (page > 0) page_size = static_cast<std::uintptr_t>(page);
    struct sigaction sa {};
    sa.sa_sigaction = on_bus_error;
    sa.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGBUS, &sa, &before);
  });
}

}  // namespace

const unsigned char* map_file_head(int fd, std::size_t bytes) {
  install_handler();
  void* at = mmap(nullptr, bytes, PROT_READ, MAP_SHARED, fd, 0);
  if (at == MAP_FAILED) return nullptr;
  const auto base = reinterpret_cast<std::uintptr_t>(at);
  for (auto& slot : mapped) {
    std::uintptr_t empty = 0;
    if (slot.compare_exchange_strong(empty, base, std::memory_order_acq_rel))
      return static_cast<const unsigned char*>(at);
  }
  munmap(at, bytes);  // no slot left: the caller reads the file instead
  return nullptr;
}

void unmap_file_head(const unsigned char* head, std::size_t bytes) {
  if (!head) return;
  const auto base = reinterpret_cast<std::uintptr_t>(head);
  for (auto& slot : mapped) {
    std::uintptr_t mine = base;
    if (slot.compare_exchange_strong(mine, 0, std::memory_order_acq_rel)) break;
  }
  munmap(const_cast<unsigned char*>(head), bytes);
}

}  // namespace files::detail
