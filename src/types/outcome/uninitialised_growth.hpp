// UninitialisedGrowth: an allocator whose vectors grow without initialising the new elements.
#pragma once

#include <memory>
#include <new>
#include <utility>

namespace meldra {

// std::allocator, except that growing a vector by resize() leaves the new
// elements uninitialised, for a caller that overwrites them at once.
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
    template <class U, class... Args>
    void construct(U* place, Args&&... args) {
        ::new (static_cast<void*>(place)) U(std::forward<Args>(args)...);
    }
};

}  // namespace meldra
