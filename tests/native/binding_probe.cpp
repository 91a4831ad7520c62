// A test-only extension: the binder against tables made at run time, and each conversion on its own.
#include <memory>
#include <optional>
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
        bool bound = false;
        if (std::string_view(form) == "dict") {
            bound = bind_tuple_and_dict(table, args, PyDict_GET_SIZE(kwargs) != 0 ? kwargs : nullptr, slots);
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
            bound = bind_vector(
                table, vector.data(), PyTuple_GET_SIZE(args), k != 0 ? kwnames.get() : nullptr, slots, interned);
        }
        if (!bound) {
            return Ref();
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
static_assert(kConvertParameters.names_are_ascii());

// The argument converted in with `convert` and out again with `out`, or an
// empty Ref with the conversion's error set.
template <class Convert, class Out>
Ref round_trip(const BoundArguments& args, const Convert& convert, const Out& out) {
    ArgumentReader in(args);
    const auto value = in.convert(0, convert);
    return in.failed() ? Ref() : out(value);
}

template <class Convert>
Ref round_trip(const BoundArguments& args, const Convert& convert) {
    return round_trip(args, convert, [](const auto& value) { return to_py(value); });
}

Ref convert_kind(std::string_view kind, const BoundArguments& args) {
    if (kind == "u64") {
        return round_trip(args, u64_from_py);
    }
    if (kind == "u32") {
        return round_trip(args, u32_from_py);
    }
    if (kind == "optional_u32") {
        ArgumentReader in(args);
        const std::optional<std::uint32_t> value = in.optional(0, u32_from_py);
        return in.failed() ? Ref() : to_py(value);
    }
    if (kind == "u8") {
        return round_trip(args, u8_from_py, [](std::uint8_t value) { return to_py(std::uint32_t{value}); });
    }
    if (kind == "f32") {
        return round_trip(args, f32_from_py);
    }
    if (kind == "f32_list") {
        return round_trip(args, list_of<f32_from_py>);
    }
    if (kind == "text") {
        return round_trip(args, text_from_py);
    }
    if (kind == "bytes") {
        return round_trip(args, bytes_from_py);
    }
    if (kind == "text_map") {
        return round_trip(args, text_map_from_py);
    }
    set_error(PyExc_ValueError, "unknown conversion");
    return Ref();
}

// convert(kind, value) -> the value converted in as `kind` and back out
// again, as a parameter named "value".
PyObject* probe_convert(PyObject* /*module*/, PyObject* const* args, Py_ssize_t nargs) noexcept {
    return boundary([&] {
        if (nargs != 2 || !PyUnicode_Check(args[0])) {
            set_error(PyExc_TypeError, "convert(kind, value)");
            return Ref();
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
