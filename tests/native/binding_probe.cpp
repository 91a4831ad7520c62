// A test-only extension: the binder against tables made at run time, and each conversion on its own.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "binding/argument.hpp"
#include "binding/binder.hpp"
#include "binding/boundary.hpp"
#include "binding/convert_in.hpp"
#include "binding/convert_out.hpp"
#include "binding/failure.hpp"
#include "binding/interned_names.hpp"
#include "binding/parameters.hpp"
#include "binding/python.hpp"
#include "binding/ref.hpp"
#include "binding/text_map.hpp"

namespace meldra {
namespace {

// bind(form, class_name, function_name, names, required, positional_only,
//      keyword_only, args, kwargs) -> list of the bound slots, None where a
// slot stayed empty. `form` is "dict" (the constructor form), "vector"
// (the fast-call form) or "interned" (the fast-call form with the table's
// names interned, as every operation of the module binds); `keyword_only` is
// a list of (name, required).
PyObject* probe_bind(PyObject* /*module*/, PyObject* call_args) noexcept {
    return boundary([&] {
        const char* form = nullptr;
        const char* class_name = nullptr;
        const char* function_name = nullptr;
        PyObject* names_list = nullptr;
        Py_ssize_t required = 0;
        Py_ssize_t positional_only = 0;
        PyObject* keyword_only_list = nullptr;
        PyObject* args = nullptr;
        PyObject* kwargs = nullptr;
        check(PyArg_ParseTuple(call_args,
                               "sssO!nnO!O!O!",
                               &form,
                               &class_name,
                               &function_name,
                               &PyList_Type,
                               &names_list,
                               &required,
                               &positional_only,
                               &PyList_Type,
                               &keyword_only_list,
                               &PyTuple_Type,
                               &args,
                               &PyDict_Type,
                               &kwargs)
                  ? 0
                  : -1);

        std::vector<std::string> storage;
        for (Py_ssize_t i = 0; i < PyList_GET_SIZE(names_list); ++i) {
            storage.emplace_back(PyUnicode_AsUTF8(PyList_GET_ITEM(names_list, i)));
        }
        std::vector<bool> keyword_required;
        for (Py_ssize_t i = 0; i < PyList_GET_SIZE(keyword_only_list); ++i) {
            PyObject* entry = PyList_GET_ITEM(keyword_only_list, i);
            storage.emplace_back(PyUnicode_AsUTF8(PyTuple_GET_ITEM(entry, 0)));
            keyword_required.push_back(PyObject_IsTrue(PyTuple_GET_ITEM(entry, 1)) == 1);
        }
        const std::size_t positional = static_cast<std::size_t>(PyList_GET_SIZE(names_list));
        std::vector<std::string_view> names(storage.begin(), storage.begin() + static_cast<std::ptrdiff_t>(positional));
        std::vector<KeywordOnlyParameter> keyword_only;
        for (std::size_t k = 0; k < keyword_required.size(); ++k) {
            keyword_only.push_back({storage[positional + k], keyword_required[k]});
        }
        const ParameterTable table{
            .class_name = class_name,
            .function_name = function_name,
            .names = names,
            .required = static_cast<std::size_t>(required),
            .positional_only = static_cast<std::size_t>(positional_only),
            .keyword_only = keyword_only,
        };

        std::vector<PyObject*> slots(table.slot_count(), nullptr);
        if (std::string_view(form) == "dict") {
            bind_tuple_and_dict(table, args, PyDict_GET_SIZE(kwargs) != 0 ? kwargs : nullptr, slots);
        } else {
            std::vector<PyObject*> vector(PySequence_Fast_ITEMS(args),
                                          PySequence_Fast_ITEMS(args) + PyTuple_GET_SIZE(args));
            const Ref kwnames = require_new(PyTuple_New(PyDict_GET_SIZE(kwargs)));
            Py_ssize_t pos = 0;
            Py_ssize_t k = 0;
            PyObject* key = nullptr;
            PyObject* value = nullptr;
            while (PyDict_Next(kwargs, &pos, &key, &value)) {
                PyTuple_SET_ITEM(kwnames.get(), k++, Py_NewRef(key));
                vector.push_back(value);
            }
            // Interned names are kept for the life of the process, like the
            // module's own; a probe call makes a new set for its table.
            static std::vector<std::unique_ptr<InternedNames>> kept;
            InternedNames* interned = nullptr;
            if (std::string_view(form) == "interned") {
                interned = kept.emplace_back(std::make_unique<InternedNames>()).get();
            }
            bind_vector(
                table, vector.data(), PyTuple_GET_SIZE(args), k != 0 ? kwnames.get() : nullptr, slots, interned);
        }

        Ref result = require_new(PyList_New(static_cast<Py_ssize_t>(slots.size())));
        for (std::size_t i = 0; i < slots.size(); ++i) {
            PyList_SET_ITEM(result.get(), static_cast<Py_ssize_t>(i), Py_NewRef(slots[i] ? slots[i] : Py_None));
        }
        return result;
    });
}

constexpr std::string_view kConvertNames[] = {"value"};
constexpr ParameterTable kConvertParameters{.class_name = "Probe", .function_name = "convert", .names = kConvertNames};

Ref convert_kind(std::string_view kind, const BoundArguments& args) {
    if (kind == "u64") {
        return to_py(convert_argument(args, 0, u64_from_py));
    }
    if (kind == "u32") {
        return to_py(convert_argument(args, 0, u32_from_py));
    }
    if (kind == "optional_u32") {
        return to_py(optional_argument(args, 0, u32_from_py));
    }
    if (kind == "u8") {
        return to_py(std::uint32_t{convert_argument(args, 0, u8_from_py)});
    }
    if (kind == "f32") {
        return to_py(convert_argument(args, 0, f32_from_py));
    }
    if (kind == "f32_list") {
        return to_py(convert_argument(args, 0, list_of<f32_from_py>));
    }
    if (kind == "text") {
        return to_py(convert_argument(args, 0, text_from_py));
    }
    if (kind == "bytes") {
        return to_py(convert_argument(args, 0, bytes_from_py));
    }
    if (kind == "text_map") {
        return to_py(convert_argument(args, 0, text_map_from_py));
    }
    raise_error(PyExc_ValueError, "unknown conversion");
}

// convert(kind, value) -> the value converted in as `kind` and back out
// again, as a parameter named "value".
PyObject* probe_convert(PyObject* /*module*/, PyObject* const* args, Py_ssize_t nargs) noexcept {
    return boundary([&] {
        if (nargs != 2 || !PyUnicode_Check(args[0])) {
            raise_error(PyExc_TypeError, "convert(kind, value)");
        }
        PyObject* slots[] = {args[1]};
        return convert_kind(PyUnicode_AsUTF8(args[0]), BoundArguments{kConvertParameters, slots});
    });
}

PyMethodDef probe_methods[] = {
    {"bind", probe_bind, METH_VARARGS, nullptr},
    {"convert", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(probe_convert)), METH_FASTCALL, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef probe_module = {
    .m_base = PyModuleDef_HEAD_INIT,
    .m_name = "_binding_probe",
    .m_doc = nullptr,
    .m_size = -1,
    .m_methods = probe_methods,
    .m_slots = nullptr,
    .m_traverse = nullptr,
    .m_clear = nullptr,
    .m_free = nullptr,
};

}  // namespace
}  // namespace meldra

PyMODINIT_FUNC PyInit__binding_probe() { return PyModule_Create(&meldra::probe_module); }
