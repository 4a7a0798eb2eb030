/*
 * Holds the process's current Host in an atomic pointer, starting with and falling back to a host
 * that ignores every call.
 */
#include "platform/Host.h"

#include <atomic>

namespace velmora::platform {
namespace {

class SilentHost final : public Host {
public:
    void Log(std::string_view) override {}
    void ShowMessage(std::string_view, std::string_view) override {}
};

SilentHost g_silent;
std::atomic<Host*> g_host{&g_silent};

}  // namespace

Host& CurrentHost() { return *g_host.load(std::memory_order_acquire); }

// Null reinstalls the silent host, so CurrentHost never dereferences a null pointer.
void SetHost(Host* host) { g_host.store(host ? host : &g_silent, std::memory_order_release); }

}  // namespace velmora::platform
