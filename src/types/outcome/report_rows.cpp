// ReportRows: a score report's per-residue rows, their terms kept in one flat buffer.
#include "types/outcome/report_rows.hpp"

#include <algorithm>
#include <cstddef>

#include "binding/convert_in.hpp"
#include "binding/convert_out.hpp"
#include "module/class_descriptor.hpp"
#include "module/instance.hpp"

namespace meldra {
namespace {

// For a list or tuple, how many terms its rows hold in all, so that the flat
// buffer is allocated once. Nothing here runs Python code; items of another
// class are only skipped, and their conversion refuses them in order.
std::size_t terms_in(PyObject* object) {
    if (!PyList_CheckExact(object) && !PyTuple_CheckExact(object)) {
        return 0;
    }
    PyTypeObject* row_class = class_object(ClassOf<ResidueTermRow>::descriptor);
    std::size_t total = 0;
    for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(object); ++i) {
        PyObject* item = PySequence_Fast_GET_ITEM(object, i);
        if (PyObject_TypeCheck(item, row_class)) {
            total += record_of<ResidueTermRow>(item).terms.size();
        }
    }
    return total;
}

}  // namespace

std::optional<ReportRows> report_rows_from_py(PyObject* object) {
    ReportRows stored;
    stored.terms_.reserve(terms_in(object));
    using Row = ReportRows::Row;
    auto& terms = stored.terms_;
    const auto append = [&terms](PyObject* item, std::vector<Row>& out) {
        const ResidueTermRow* row = extract_record<ResidueTermRow>(item);
        if (row == nullptr) [[unlikely]] {
            return false;
        }
        const std::size_t first = terms.size();
        const std::size_t count = row->terms.size();
        // Filled in place, field by field: a Row built first and then copied
        // is read back in wider pieces than it was written in, which stalls
        // the store forwarding of every row.
        Row& added = out.emplace_back();
        added.residue = row->residue;
        added.first = first;
        added.count = count;
        // Grown without zeroing, then filled by one copy between raw
        // pointers, a memmove: vector::insert copies float by float in some
        // standard libraries, which costs a 1,000-row report a third more.
        terms.resize(first + count);
        std::copy_n(row->terms.data(), count, terms.data() + first);
        return true;
    };
    std::optional<std::vector<Row>> rows = collect_items<Row>(object, append);
    if (!rows) [[unlikely]] {
        return std::nullopt;
    }
    stored.rows_ = std::move(*rows);
    return stored;
}

Ref to_py(const ReportRows& rows) {
    return list_to_py(rows.rows_, [&terms = rows.terms_](const ReportRows::Row& row) {
        const auto first = terms.begin() + static_cast<std::ptrdiff_t>(row.first);
        return create_instance(ResidueTermRow{
            .residue = row.residue,
            .terms = std::vector<float>(first, first + static_cast<std::ptrdiff_t>(row.count)),
        });
    });
}

}  // namespace meldra
