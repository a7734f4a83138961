/*
 * Loads the media library into the process at run time with dlopen, and defines each libmpv
 * function the engine calls as a forwarder to it. load() runs open() under std::call_once, so a
 * UI-thread call made while the loadAhead() worker is still inside open() blocks until that worker
 * finishes, and a failed load is never tried again. g_loaded, g_tried and g_error record the
 * outcome for loaded() and loadError(). Each forwarder resolves its symbol through resolve() on
 * its first call, which itself calls load(), and keeps the address in a function-local static.
 * When the library or the symbol is missing, it returns the fixed value listed for it in
 * LUMARO_MPV_FUNCTIONS, or for a void function does nothing.
 */
#include "playback/ui/engine/MpvLibrary.h"

#include <QDebug>

#include <mpv/client.h>
#include <mpv/render.h>

#include <atomic>
#include <mutex>
#include <thread>

#include <dlfcn.h>

// The file name the library is loaded by (its soname), set by the build.
#ifndef LUMARO_MPV_SONAME
#define LUMARO_MPV_SONAME "libmpv.so.2"
#endif

namespace lumaro::mpvLibrary {

namespace {

// Guards open(): whichever thread calls load() first runs it, and every other caller waits until
// it has returned.
std::once_flag g_once;
// Written only inside open(). Readers that have passed load() see it through call_once's
// synchronisation; loaded() reads g_loaded instead, so it can be asked from any thread without
// waiting.
void* g_handle = nullptr;
std::atomic<bool> g_loaded{false};
// Set by the first loadAhead(). The exchange makes a second call return even before the first
// worker has started running.
std::atomic<bool> g_aheadStarted{false};
std::atomic<bool> g_tried{false}; // the load has ended, with or without the library
// Written before g_tried is set, so loadError() reads it only once the text is complete.
QString g_error;

// Reached only through std::call_once in load(), so it runs at most once per process.
void open() {
    // LUMARO_MPV_LIBRARY names another file (a path, or a name the loader searches for).
    const QByteArray other = qgetenv("LUMARO_MPV_LIBRARY");
    // An empty variable counts as unset and falls back to the built-in soname.
    const QByteArray file = other.isEmpty() ? QByteArray(LUMARO_MPV_SONAME) : other;
    // RTLD_NOW binds all of the library's symbols at once, so a missing dependency fails here and
    // not at some later call. RTLD_LOCAL keeps its symbols out of the global namespace, so they
    // are reached only through dlsym on this handle.
    g_handle = ::dlopen(file.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!g_handle) {
        // dlerror may return null, hence the fallback text.
        const char* why = ::dlerror();
        g_error = QString::fromLocal8Bit(why ? why : "unknown error");
        qWarning("lumaro: the stream engine's library %s cannot be loaded: %s", file.constData(),
                 qPrintable(g_error));
    } else {
        // g_loaded is set only on success, while g_tried is set in both cases and last.
        g_loaded = true;
    }
    g_tried = true;
}

} // namespace

// Once call_once has returned, the result is fixed for the life of the process.
bool load() {
    std::call_once(g_once, open);
    return g_handle != nullptr;
}

// Returns at once if the library is already loaded or an earlier call already started a worker.
// After a failed load, the worker's load() returns immediately.
void loadAhead() {
    if (g_loaded.load() || g_aheadStarted.exchange(true))
        return;
    // Detached: the process's end waits for a load under way (the loader's lock), nothing else does.
    std::thread([] { load(); }).detach();
}

// Lock-free; it stays false while a load is still under way.
bool loaded() {
    return g_loaded.load();
}

// Empty until the load has ended, and also when it succeeded.
QString loadError() {
    return g_tried.load() && !g_handle ? g_error : QString();
}

// The address of one of the library's functions; null when the library or the function is missing.
void* resolve(const char* name) {
    // The first forwarder that is called triggers the load this way, and waits for any load under
    // way.
    if (!load())
        return nullptr;
    // Looks only in this library's handle.
    void* symbol = ::dlsym(g_handle, name);
    // Reported once per name, because each forwarder keeps the result of its single lookup, a null
    // one included.
    if (!symbol)
        qWarning("lumaro: the stream engine's library has no %s", name);
    return symbol;
}

} // namespace lumaro::mpvLibrary

// Every libmpv function the program calls, with what it answers when the library is missing. A call the
// engine starts using is added here, or the program does not link.
#define LUMARO_MPV_FUNCTIONS(F, V)                                                                           \
    F(mpv_handle*, mpv_create, (), (), nullptr)                                                              \
    F(int, mpv_initialize, (mpv_handle * ctx), (ctx), MPV_ERROR_UNINITIALIZED)                               \
    V(mpv_terminate_destroy, (mpv_handle * ctx), (ctx))                                                      \
    F(int, mpv_set_option_string, (mpv_handle * ctx, const char* name, const char* data), (ctx, name, data), \
      MPV_ERROR_UNINITIALIZED)                                                                               \
    F(int, mpv_set_property, (mpv_handle * ctx, const char* name, mpv_format format, void* data),            \
      (ctx, name, format, data), MPV_ERROR_UNINITIALIZED)                                                    \
    F(int, mpv_set_property_string, (mpv_handle * ctx, const char* name, const char* data),                  \
      (ctx, name, data), MPV_ERROR_UNINITIALIZED)                                                            \
    F(int, mpv_get_property, (mpv_handle * ctx, const char* name, mpv_format format, void* data),            \
      (ctx, name, format, data), MPV_ERROR_UNINITIALIZED)                                                    \
    F(char*, mpv_get_property_string, (mpv_handle * ctx, const char* name), (ctx, name), nullptr)            \
    V(mpv_free, (void* data), (data))                                                                        \
    V(mpv_free_node_contents, (mpv_node * node), (node))                                                     \
    F(int, mpv_command_async, (mpv_handle * ctx, uint64_t reply, const char** args), (ctx, reply, args),     \
      MPV_ERROR_UNINITIALIZED)                                                                               \
    F(int, mpv_request_log_messages, (mpv_handle * ctx, const char* level), (ctx, level),                    \
      MPV_ERROR_UNINITIALIZED)                                                                               \
    F(int, mpv_observe_property, (mpv_handle * ctx, uint64_t reply, const char* name, mpv_format format),    \
      (ctx, reply, name, format), MPV_ERROR_UNINITIALIZED)                                                   \
    V(mpv_set_wakeup_callback, (mpv_handle * ctx, void (*cb)(void*), void* d), (ctx, cb, d))                 \
    F(mpv_event*, mpv_wait_event, (mpv_handle * ctx, double timeout), (ctx, timeout), nullptr)               \
    F(int, mpv_render_context_create,                                                                        \
      (mpv_render_context * *res, mpv_handle * mpv, mpv_render_param * params), (res, mpv, params),          \
      MPV_ERROR_UNINITIALIZED)                                                                               \
    V(mpv_render_context_set_update_callback,                                                                \
      (mpv_render_context * ctx, mpv_render_update_fn callback, void* callbackCtx),                          \
      (ctx, callback, callbackCtx))                                                                          \
    F(uint64_t, mpv_render_context_update, (mpv_render_context * ctx), (ctx), 0)                             \
    F(int, mpv_render_context_render, (mpv_render_context * ctx, mpv_render_param * params), (ctx, params),  \
      MPV_ERROR_UNINITIALIZED)                                                                               \
    V(mpv_render_context_free, (mpv_render_context * ctx), (ctx))

// Each function looks its target up once (thread-safe static), then calls it.
#define LUMARO_MPV_FORWARD(ret, name, params, args, missing)                                                 \
    ret name params {                                                                                        \
        using Fn = ret(*) params;                                                                            \
        static const Fn target = reinterpret_cast<Fn>(lumaro::mpvLibrary::resolve(#name));                   \
        return target ? target args : missing;                                                               \
    }
// The void variant drops the call when the function cannot be found.
#define LUMARO_MPV_FORWARD_VOID(name, params, args)                                                          \
    void name params {                                                                                       \
        using Fn = void(*) params;                                                                           \
        static const Fn target = reinterpret_cast<Fn>(lumaro::mpvLibrary::resolve(#name));                   \
        if (target)                                                                                          \
            target args;                                                                                     \
    }

extern "C" {
// C linkage makes these definitions match the declarations in the mpv headers, so the engine's
// calls link to these forwarders and not to the library itself.
LUMARO_MPV_FUNCTIONS(LUMARO_MPV_FORWARD, LUMARO_MPV_FORWARD_VOID)
}
