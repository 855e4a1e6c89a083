#pragma once

#include <Python.h>

#include <utility>

namespace vorn::py {

// The one owner of a strong reference: move-only, released with Py_XDECREF on destruction.
class Ref {
public:
    Ref() noexcept = default;
    explicit Ref(PyObject* owned) noexcept : object_{owned} {}
    Ref(Ref&& other) noexcept : object_{other.release()} {}
    Ref& operator=(Ref&& other) noexcept {
        Ref{std::move(other)}.swap(*this);
        return *this;
    }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    ~Ref() { Py_XDECREF(object_); }

    PyObject* get() const noexcept { return object_; }
    // Hands the reference to the caller; the Ref is empty afterwards.
    PyObject* release() noexcept { return std::exchange(object_, nullptr); }
    explicit operator bool() const noexcept { return object_ != nullptr; }
    void swap(Ref& other) noexcept { std::swap(object_, other.object_); }

private:
    PyObject* object_ = nullptr;
};

}  // namespace vorn::py
