// Instances: an object header followed by one native record, and nothing else.
#include "module/instance.hpp"

#include "binding/failure.hpp"

namespace meldra {

Ref allocate_instance(PyTypeObject* type) {
    // Through object.__new__ rather than tp_alloc directly: class objects
    // stay mutable, and one that Python code has made abstract must refuse
    // instances like any other class.
    const Ref no_arguments = require_new(PyTuple_New(0));
    return check(PyBaseObject_Type.tp_new(type, no_arguments.get(), nullptr));
}

}  // namespace meldra
