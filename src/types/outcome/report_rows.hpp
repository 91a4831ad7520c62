// ReportRows: a score report's per-residue rows, their terms kept in one flat buffer.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "binding/python.hpp"
#include "binding/ref.hpp"
#include "types/outcome/residue_term_scores.hpp"
#include "types/outcome/uninitialised_growth.hpp"

namespace meldra {

// A report may carry thousands of rows. With every row's terms in one
// buffer, building, copying and freeing a report takes a few allocations
// instead of one per row; a row becomes a record of its own again only when
// it is read out.
class ReportRows {
public:
    struct Row {
        std::optional<RowResidue> residue;
        // This row's terms: terms_[first, first + count).
        std::size_t first = 0;
        std::size_t count = 0;
    };

private:
    friend std::optional<ReportRows> report_rows_from_py(PyObject* object);
    friend Ref to_py(const ReportRows& rows);
    std::vector<Row> rows_;
    std::vector<float, UninitialisedGrowth<float>> terms_;
};

// A list parameter whose items are ResidueTermScores instances, under the
// rules of every list parameter; each row is copied as it is taken, so an
// instance listed twice is stored twice.
std::optional<ReportRows> report_rows_from_py(PyObject* object);

// A new list of new ResidueTermScores instances, in stored order.
Ref to_py(const ReportRows& rows);

}  // namespace meldra
