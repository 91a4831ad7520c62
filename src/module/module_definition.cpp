// The entry hook, the module definition and its exec step, which registers the classes.
#include <string>

#include "binding/boundary.hpp"
#include "binding/failure.hpp"
#include "binding/object_text.hpp"
#include "binding/python.hpp"
#include "binding/ref.hpp"
#include "module/class_descriptor.hpp"
#include "module/class_objects.hpp"
#include "types/outcome/bonus_contribution.hpp"
#include "types/outcome/poll_outcome.hpp"
#include "types/outcome/residue_term_scores.hpp"
#include "types/outcome/score_report.hpp"
#include "types/receive/dispatch_context.hpp"
#include "types/receive/residue_ref.hpp"

namespace meldra {
namespace {

constexpr const char kModuleDoc[] =
    "Python module entry point. Registers the receive-direction read types\n"
    "(`DispatchContext`, `ResidueRef`) and the return-direction constructible\n"
    "types (`PollOutcome` and the `ScoreReport` family) a plugin builds.";

// Registration order; it is also the order of __all__.
constexpr const ClassDescriptor* kRegisteredClasses[] = {
    &ClassOf<ResiduePair>::descriptor,
    &ClassOf<DispatchContextRecord>::descriptor,
    &ClassOf<PollOutcomeRecord>::descriptor,
    &ClassOf<ScoreReportRecord>::descriptor,
    &ClassOf<ResidueTermRow>::descriptor,
    &ClassOf<BonusRecord>::descriptor,
};

// The module's __all__ (new reference), made empty on the first class.
Ref module_all(PyObject* module) {
    PyObject* existing = PyObject_GetAttrString(module, "__all__");
    if (existing != nullptr) {
        return Ref::steal(existing);
    }
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) {
        throw_pending();
    }
    PyErr_Clear();
    Ref all = require_new(PyList_New(0));
    check(PyObject_SetAttrString(module, "__all__", all.get()));
    return all;
}

[[noreturn, gnu::cold]] void raise_append_failure() {
    std::string message = "could not append __name__ to __all__";
    const Ref error = Ref::steal(PyErr_GetRaisedException());
    if (error) {
        // str() of a MemoryError is empty; its type name says more.
        std::string reason = object_text(error.get());
        message.append(": ").append(reason.empty() ? Py_TYPE(error.get())->tp_name : reason);
    }
    raise_internal_failure(std::move(message));
}

void add_class(PyObject* module, const ClassDescriptor& cls) {
    PyTypeObject* type = class_object_for_module(cls);
    const Ref name = require_new(PyUnicode_FromString(cls.python_name()));
    const Ref all = module_all(module);
    if (PyList_Append(all.get(), name.get()) < 0) {
        raise_append_failure();
    }
    check(PyObject_SetAttr(module, name.get(), reinterpret_cast<PyObject*>(type)));
}

int module_exec(PyObject* module) noexcept {
    return boundary_status([&] {
        for (const ClassDescriptor* cls : kRegisteredClasses) {
            add_class(module, *cls);
        }
    });
}

// No Py_mod_multiple_interpreters slot: CPython's default admits
// subinterpreters that share the main interpreter's GIL and refuses those
// with their own, which the process-wide class objects require.
PyModuleDef_Slot module_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(&module_exec)},
    {0, nullptr},
};

PyModuleDef module_definition = {
    .m_base = PyModuleDef_HEAD_INIT,
    .m_name = "meldra_plugin_sdk",
    .m_doc = kModuleDoc,
    .m_size = 0,
    .m_methods = nullptr,
    .m_slots = module_slots,
    .m_traverse = nullptr,
    .m_clear = nullptr,
    .m_free = nullptr,
};

}  // namespace
}  // namespace meldra

PyMODINIT_FUNC PyInit_meldra_plugin_sdk() { return PyModuleDef_Init(&meldra::module_definition); }
