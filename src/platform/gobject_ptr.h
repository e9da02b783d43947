#pragma once
// Owning smart pointer for GObject instances: one strong reference, released
// with g_object_unref. Adopts a reference by default (the usual "transfer full"
// return of a constructor); use GObjectPtr<T>::ref() to take a new one.
#include <glib-object.h>

#include <utility>

namespace velmora {

template <typename T>
class GObjectPtr {
public:
    GObjectPtr() = default;
    explicit GObjectPtr(T* adopted) : ptr_(adopted) {}
    static GObjectPtr ref(T* borrowed) {
        if (borrowed) g_object_ref(borrowed);
        return GObjectPtr(borrowed);
    }
    GObjectPtr(const GObjectPtr& other) : ptr_(other.ptr_) {
        if (ptr_) g_object_ref(ptr_);
    }
    GObjectPtr(GObjectPtr&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
    GObjectPtr& operator=(GObjectPtr other) noexcept {
        std::swap(ptr_, other.ptr_);
        return *this;
    }
    ~GObjectPtr() {
        if (ptr_) g_object_unref(ptr_);
    }
    T* get() const { return ptr_; }
    T* operator->() const { return ptr_; }
    explicit operator bool() const { return ptr_ != nullptr; }
    T* release() { return std::exchange(ptr_, nullptr); }
    void reset(T* adopted = nullptr) { GObjectPtr(adopted).swap(*this); }
    void swap(GObjectPtr& other) noexcept { std::swap(ptr_, other.ptr_); }

private:
    T* ptr_ = nullptr;
};

// Owning pointer for plain g_malloc'd memory (g_strdup results and the like).
struct GFreeDeleter {
    void operator()(void* p) const { g_free(p); }
};

}  // namespace velmora
