#pragma once
// Tables indexed from a lower bound, as the program's tables are (most from 1 with slot 0
// unused). An index out of range raises "Subscript out of range" instead of undefined behaviour.

#include "vb.h"

#include <cstdint>
#include <type_traits>
#include <vector>

namespace vb {

namespace detail {
// A cell of a table of bool: vector<bool> hands out proxies, not references, and a deque costs
// a division per access.
struct BoolCell {
    bool value = false;
    bool operator==(const BoolCell &) const = default;
};
template <class T> using Cell = std::conditional_t<std::is_same_v<T, bool>, BoolCell, T>;
template <class T> [[gnu::always_inline]] inline T &value(Cell<T> &c)
{
    if constexpr (std::is_same_v<T, bool>)
        return c.value;
    else
        return c;
}
template <class T> [[gnu::always_inline]] inline const T &value(const Cell<T> &c)
{
    if constexpr (std::is_same_v<T, bool>)
        return c.value;
    else
        return c;
}
} // namespace detail

template <class T>
class VbArray {
public:
    VbArray() = default;
    VbArray(int lower, int upper) { ReDim(lower, upper); }

    // Re-creates the table with every element default-constructed.
    void ReDim(int lower, int upper)
    {
        m_lower = lower;
        m_items.assign(upper >= lower ? std::size_t(upper - lower + 1) : 0, detail::Cell<T>());
    }
    // Changes the upper bound, keeping the elements that stay.
    void ReDimPreserve(int upper) { m_items.resize(upper >= m_lower ? std::size_t(upper - m_lower + 1) : 0); }
    void Erase() { m_items.clear(); }

    int LBound() const { return m_lower; }
    int UBound() const { return m_lower + int(m_items.size()) - 1; }
    int size() const { return int(m_items.size()); }
    bool contains(int i) const { return i >= m_lower && i <= UBound(); }

    [[gnu::always_inline]] T &operator[](int i) { return detail::value<T>(m_items[check(i)]); }
    [[gnu::always_inline]] const T &operator[](int i) const { return detail::value<T>(m_items[check(i)]); }
    T &operator()(int i) { return (*this)[i]; }
    const T &operator()(int i) const { return (*this)[i]; }
    // Equal bounds and equal elements.
    bool operator==(const VbArray &) const = default;

private:
    [[gnu::always_inline]] std::size_t check(int i) const
    {
        // One unsigned compare: below the lower bound wraps to a huge offset.
        const auto k = std::uint64_t(std::int64_t(i) - std::int64_t(m_lower));
        if (k >= m_items.size())
            RaiseSubscript();
        return std::size_t(k);
    }
    int m_lower = 0;
    std::vector<detail::Cell<T>> m_items;
};

// Two-dimensional table with bounds 0..rows and 0..cols (inclusive), checked like VbArray.
template <class T>
class VbArray2 {
public:
    VbArray2() = default;
    VbArray2(int rowUpper, int colUpper) { ReDim(rowUpper, colUpper); }
    void ReDim(int rowUpper, int colUpper)
    {
        m_rows = rowUpper + 1;
        m_cols = colUpper + 1;
        if (m_rows < 0 || m_cols < 0)
            m_rows = m_cols = 0;
        m_items.assign(std::size_t(m_rows) * std::size_t(m_cols), detail::Cell<T>());
    }
    int UBound1() const { return m_rows - 1; }
    int UBound2() const { return m_cols - 1; }
    bool isEmpty() const { return m_items.empty(); }
    [[gnu::always_inline]] T &operator()(int r, int c) { return detail::value<T>(m_items[check(r, c)]); }
    [[gnu::always_inline]] const T &operator()(int r, int c) const { return detail::value<T>(m_items[check(r, c)]); }

private:
    [[gnu::always_inline]] std::size_t check(int r, int c) const
    {
        if (unsigned(r) >= unsigned(m_rows) || unsigned(c) >= unsigned(m_cols))
            RaiseSubscript();
        return std::size_t(r) * std::size_t(m_cols) + std::size_t(c);
    }
    int m_rows = 0, m_cols = 0;
    std::vector<detail::Cell<T>> m_items;
};

} // namespace vb
