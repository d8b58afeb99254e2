// Every new/delete of the module goes to mimalloc. libstdc++ is linked in statically, so its
// out-of-line string and container code calls these same operators; memory never crosses to
// another allocator. Failures throw std::bad_alloc from our own libstdc++, never mimalloc's.
//
// Debian's shared mimalloc also exports malloc and operator new/delete. Linked as a dependency
// it would sit in the module's symbol scope, and the system libstdc++ that ICU and oneTBB load
// beside us would bind its own operator new/delete to mimalloc — then another extension (numpy,
// for one) freeing libstdc++ memory crashes. So the library is opened privately (RTLD_LOCAL)
// on the first allocation and only its mi_* entry points are used.
#ifndef MORVANE_NO_MIMALLOC

#include "py/frame/allocator.hpp"

#include <dlfcn.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace mv {
namespace {

struct Mimalloc {
  void* (*malloc)(std::size_t) = nullptr;
  void* (*malloc_aligned)(std::size_t, std::size_t) = nullptr;
  void (*free)(void*) = nullptr;
  bool (*is_in_heap_region)(const void*) = nullptr;
};

// Fallbacks when mimalloc cannot be opened: the C allocator, used for every allocation then.
void* c_malloc_aligned(std::size_t n, std::size_t al) {
  void* p = nullptr;
  return posix_memalign(&p, al < sizeof(void*) ? sizeof(void*) : al, n) == 0 ? p : nullptr;
}
bool c_not_in_heap(const void*) { return false; }

Mimalloc load() {
  Mimalloc m;
  void* lib = dlopen("libmimalloc.so.2", RTLD_NOW | RTLD_LOCAL);
  if (lib) {
    m.malloc = reinterpret_cast<void* (*)(std::size_t)>(dlsym(lib, "mi_malloc"));
    m.malloc_aligned =
        reinterpret_cast<void* (*)(std::size_t, std::size_t)>(dlsym(lib, "mi_malloc_aligned"));
    m.free = reinterpret_cast<void (*)(void*)>(dlsym(lib, "mi_free"));
    m.is_in_heap_region =
        reinterpret_cast<bool (*)(const void*)>(dlsym(lib, "mi_is_in_heap_region"));
  }
  if (!m.malloc || !m.malloc_aligned || !m.free || !m.is_in_heap_region) {
    m = Mimalloc{&std::malloc, &c_malloc_aligned, &std::free, &c_not_in_heap};
  }
  return m;
}

// Opened by the first allocation (static initialisers of libstdc++ included), once.
const Mimalloc& api() {
  static const Mimalloc m = load();
  return m;
}

void* allocate(std::size_t n) {
  void* p = api().malloc(n == 0 ? 1 : n);
  if (!p) throw std::bad_alloc();
  return p;
}

void* allocate_aligned(std::size_t n, std::align_val_t al) {
  void* p = api().malloc_aligned(n == 0 ? 1 : n, static_cast<std::size_t>(al));
  if (!p) throw std::bad_alloc();
  return p;
}

void release(void* p) noexcept {
  if (p) api().free(p);
}

}  // namespace

bool in_module_heap(const void* p) { return api().is_in_heap_region(p); }

}  // namespace mv

using mv::allocate;
using mv::allocate_aligned;
using mv::release;

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  return mv::api().malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  return mv::api().malloc(n ? n : 1);
}
void* operator new(std::size_t n, std::align_val_t al) { return allocate_aligned(n, al); }
void* operator new[](std::size_t n, std::align_val_t al) { return allocate_aligned(n, al); }
void* operator new(std::size_t n, std::align_val_t al, const std::nothrow_t&) noexcept {
  return mv::api().malloc_aligned(n ? n : 1, static_cast<std::size_t>(al));
}
void* operator new[](std::size_t n, std::align_val_t al, const std::nothrow_t&) noexcept {
  return mv::api().malloc_aligned(n ? n : 1, static_cast<std::size_t>(al));
}

void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }

#endif  // MORVANE_NO_MIMALLOC
