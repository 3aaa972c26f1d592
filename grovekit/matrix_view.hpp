#pragma once

#include <cstddef>

namespace grovekit {

// A borrowed two-dimensional array of `rows` by `cols` elements in any memory layout: element (r, c) lives at
// data[r * row_stride + c * col_stride] (strides in elements, possibly negative).
//
// Thread safety: a view; concurrent reads are safe as long as nobody writes the viewed memory.
template <class T>
struct MatrixView {
    T* data = nullptr;
    std::size_t rows = 0;
    std::size_t cols = 0;
    std::ptrdiff_t row_stride = 0;
    std::ptrdiff_t col_stride = 1;

    // A view of rows stored one after another, each of `cols` contiguous elements.
    static MatrixView row_major(T* data, std::size_t rows, std::size_t cols) {
        return {data, rows, cols, static_cast<std::ptrdiff_t>(cols), 1};
    }
    // A view of columns stored one after another, each of `rows` contiguous elements.
    static MatrixView column_major(T* data, std::size_t rows, std::size_t cols) {
        return {data, rows, cols, 1, static_cast<std::ptrdiff_t>(rows)};
    }

    T& operator()(std::size_t r, std::size_t c) const {
        return data[static_cast<std::ptrdiff_t>(r) * row_stride + static_cast<std::ptrdiff_t>(c) * col_stride];
    }
    // True when every row is a contiguous run of `cols` elements (the layout the walks read without copying).
    bool has_contiguous_rows() const { return col_stride == 1 || cols <= 1; }
};

}  // namespace grovekit
