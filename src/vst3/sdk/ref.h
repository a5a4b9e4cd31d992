// Reference-counting helpers for objects that cross the VST3 boundary: a counted pointer, a typed
// queryInterface, and the counter our own implementations share.
#pragma once

#include "vst3/sdk/base.h"

#include <atomic>
#include <utility>

namespace quarnel::vst3 {

// A counted pointer to an interface or to one of our objects. Holding one keeps the object alive; the
// object goes away through release(), never through delete.
template <class T>
class IPtr {
public:
    IPtr() noexcept = default; // [any thread]
    // [any thread] Shares the pointer: adds a reference of our own.
    explicit IPtr(T* object) noexcept : object_(object) {
        if (object_ != nullptr) object_->addRef();
    }
    IPtr(const IPtr& other) noexcept : IPtr(other.object_) {}                       // [any thread]
    IPtr(IPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {} // [any thread]
    // [any thread]
    IPtr& operator=(IPtr other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }
    ~IPtr() { reset(); } // [any thread]

    // [any thread] Takes over a reference the caller already owns (from a factory or queryInterface).
    static IPtr adopt(T* object) noexcept {
        IPtr result;
        result.object_ = object;
        return result;
    }

    // [any thread]
    void reset() noexcept {
        if (T* old = std::exchange(object_, nullptr)) old->release();
    }
    // [any thread] Gives the reference to the caller.
    T* take() noexcept { return std::exchange(object_, nullptr); }

    T* get() const noexcept { return object_; }                            // [any thread]
    T* operator->() const noexcept { return object_; }                     // [any thread]
    explicit operator bool() const noexcept { return object_ != nullptr; } // [any thread]

private:
    T* object_ = nullptr;
};

// [any thread] The interface I of an object, as a counted pointer; empty when the object is null or
// does not implement I.
template <class I>
IPtr<I> queryInterfaceAs(FUnknown* object) noexcept {
    if (object == nullptr) return {};
    void* result = nullptr;
    if (object->queryInterface(I::iid.data(), &result) != kResultOk || result == nullptr) return {};
    return IPtr<I>::adopt(static_cast<I*>(result));
}

// The reference count of our own objects. Objects start with one reference, owned by whoever made them.
class RefCount {
public:
    // [any thread]
    uint32 add() noexcept {
        // Relaxed: taking a reference needs no ordering; the caller already holds one.
        return count_.fetch_add(1, std::memory_order_relaxed) + 1;
    }
    // [any thread] The count after the release; at 0 the caller deletes the object.
    uint32 drop() noexcept {
        // Acquire-release: every use of the object by other holders happens before its deletion.
        return count_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    }
    // [any thread] For tests and diagnostics only.
    uint32 current() const noexcept {
        // Relaxed: a snapshot with no ordering promise.
        return count_.load(std::memory_order_relaxed);
    }

private:
    std::atomic<uint32> count_{1};
};

// [any thread] The queryInterface step for one interface: when iid names I, hands out `self` as I with a
// new reference.
template <class I, class Self>
bool offerInterface(Self* self, const char* iid, void** obj) noexcept {
    if (!I::iid.matches(iid)) return false;
    I* asInterface = self;
    asInterface->addRef();
    *obj = asInterface;
    return true;
}

} // namespace quarnel::vst3
