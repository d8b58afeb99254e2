// Every new/delete of the module goes to mimalloc. libstdc++ is linked in statically, so its
// out-of-line string and container code calls these same operators; memory never crosses to
// another allocator. Failures throw std::bad_alloc from our own libstdc++, never mimalloc's.
#ifndef MORVANE_NO_MIMALLOC

#include <mimalloc.h>

#include <cstddef>
#include <new>

namespace {

// Zero-byte requests are rounded up to one byte, so each call still gets its own non-null pointer;
// a null from mi_malloc becomes std::bad_alloc, which is what the throwing operators promise.
void* allocate(std::size_t n) {
  void* p = mi_malloc(n == 0 ? 1 : n);
  if (!p) throw std::bad_alloc();
  return p;
}

// The same as allocate, with the alignment passed through to mi_malloc_aligned: for example, a
// request of 0 bytes at 64-byte alignment asks mimalloc for 1 byte at a 64-aligned address.
void* allocate_aligned(std::size_t n, std::align_val_t al) {
  void* p = mi_malloc_aligned(n == 0 ? 1 : n, static_cast<std::size_t>(al));
  if (!p) throw std::bad_alloc();
  return p;
}

}  // namespace

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
// The nothrow forms round zero up in the same way but return mi_malloc's nullptr on failure
// instead of throwing.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return mi_malloc(n ? n : 1); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  return mi_malloc(n ? n : 1);
}
void* operator new(std::size_t n, std::align_val_t al) { return allocate_aligned(n, al); }
void* operator new[](std::size_t n, std::align_val_t al) { return allocate_aligned(n, al); }
void* operator new(std::size_t n, std::align_val_t al, const std::nothrow_t&) noexcept {
  return mi_malloc_aligned(n ? n : 1, static_cast<std::size_t>(al));
}
void* operator new[](std::size_t n, std::align_val_t al, const std::nothrow_t&) noexcept {
  return mi_malloc_aligned(n ? n : 1, static_cast<std::size_t>(al));
}

// Every delete form, sized or aligned, ends in mi_free, which takes neither the size nor the
// alignment. So a pointer from any new form above may be freed by any of these.
void operator delete(void* p) noexcept { mi_free(p); }
void operator delete[](void* p) noexcept { mi_free(p); }
void operator delete(void* p, std::size_t) noexcept { mi_free(p); }
void operator delete[](void* p, std::size_t) noexcept { mi_free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { mi_free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { mi_free(p); }
void operator delete(void* p, std::align_val_t) noexcept { mi_free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { mi_free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { mi_free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { mi_free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { mi_free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { mi_free(p); }

#endif  // MORVANE_NO_MIMALLOC
