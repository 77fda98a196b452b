#pragma once

#include <cstddef>
#include <vector>

namespace inkshade {

// Buffers of page-sized pictures and tensors (tens of megabytes). Such a buffer gets fresh memory
// from the system each time it is made, and taking that memory in one 4 KB page at a time costs
// more than the work done on it. Where the system offers huge pages on request, large buffers ask
// for them before they are first touched.

// Asks for huge pages for the untouched memory [data, data + bytes); does nothing where the
// system has no such request or the range is too small to hold a huge page.
void adviseHugePages(void* data, std::size_t bytes);

// A vector of `n` copies of `value` whose memory was advised before it was written.
template <typename T>
std::vector<T> largeVector(std::size_t n, const T& value = T()) {
    std::vector<T> v;
    v.reserve(n);
    adviseHugePages(v.data(), n * sizeof(T));
    v.resize(n, value);
    return v;
}

}  // namespace inkshade
