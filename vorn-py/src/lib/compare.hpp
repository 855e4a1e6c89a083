#pragma once

#include <Python.h>

#include "ref.hpp"

// The three comparison forms. Every class answers == and != only; orderings are left to the
// interpreter, which raises its TypeError.
namespace vorn::py {

// Integer-comparable enumeration (Team, Square): same class by number, anything else through
// the interpreter's C long conversion, NotImplemented when that fails.
template <typename Number>
PyObject* compare_enumeration(Number (*number)(PyObject*), PyTypeObject* type, PyObject* self,
                              PyObject* other, int op) noexcept {
    if (op != Py_EQ && op != Py_NE) Py_RETURN_NOTIMPLEMENTED;
    long theirs;
    if (Py_IS_TYPE(other, type)) {
        theirs = static_cast<long>(number(other));
    } else {
        theirs = PyLong_AsLong(other);
        if (theirs == -1 && PyErr_Occurred()) {
            PyErr_Clear();
            Py_RETURN_NOTIMPLEMENTED;
        }
    }
    const bool equal = static_cast<long>(number(self)) == theirs;
    return PyBool_FromLong(equal == (op == Py_EQ));
}

// Value equality (GameStatus): both operators compare values; other classes NotImplemented.
template <typename Equal>
PyObject* compare_values(Equal equal, PyTypeObject* type, PyObject* self, PyObject* other,
                         int op) noexcept {
    if ((op != Py_EQ && op != Py_NE) || !Py_IS_TYPE(other, type)) Py_RETURN_NOTIMPLEMENTED;
    return PyBool_FromLong(equal(self, other) == (op == Py_EQ));
}

// Equality method (Board, Action): == compares values; != negates the interpreter's own ==
// on the same operands, so an error from that comparison propagates.
template <typename Equal>
PyObject* compare_by_equality(Equal equal, PyTypeObject* type, PyObject* self, PyObject* other,
                              int op) noexcept {
    if (op == Py_EQ) {
        if (!Py_IS_TYPE(other, type)) Py_RETURN_NOTIMPLEMENTED;
        return PyBool_FromLong(equal(self, other));
    }
    if (op != Py_NE) Py_RETURN_NOTIMPLEMENTED;
    const Ref eq{PyObject_RichCompare(self, other, Py_EQ)};
    if (!eq) return nullptr;
    const int truth = PyObject_IsTrue(eq.get());
    if (truth < 0) return nullptr;
    return PyBool_FromLong(!truth);
}

}  // namespace vorn::py
