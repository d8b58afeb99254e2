// The module's allocator: every new/delete goes to mimalloc (see allocator.cpp).
#pragma once

namespace mv {

// Returns true when p lies in the heap the module allocates from (mimalloc's).
bool in_module_heap(const void* p);

}  // namespace mv
