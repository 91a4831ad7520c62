// UninitialisedGrowth: an allocator whose vectors grow without initialising the new elements.
#pragma once

#include <memory>
#include <new>

namespace meldra {

// std::allocator, except that growing a vector by resize() leaves the new
// elements uninitialised, for a caller that overwrites them at once. Only
// that construction is its own; every other one (a copy, an insertion) is
// the standard placement new, so copying such a vector is still one memmove.
template <class T>
struct UninitialisedGrowth : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UninitialisedGrowth<U>;
    };
    UninitialisedGrowth() = default;
    template <class U>
    explicit UninitialisedGrowth(const UninitialisedGrowth<U>& /*other*/) noexcept {}
    template <class U>
    void construct(U* place) noexcept {
        ::new (static_cast<void*>(place)) U;
    }
};

}  // namespace meldra
