#pragma once
// The PCI vendor-name table as constant data: rows sorted by id, names in
// one text. Nothing is built at load and nothing is relocated, so only the
// pages a lookup reads become resident. Read like an ordered map from the
// four-digit id to the name.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>
#include <utility>

class qroPCIVendorTable {
public:
    struct Row {
        char id[4];     // four lower-case hex digits, no terminator
        uint32_t name;  // offset of the name (terminated) in the names text
    };
    using value_type = std::pair<std::string_view, std::string_view>;

    class const_iterator {
    public:
        using iterator_category = std::bidirectional_iterator_tag;
        using value_type = qroPCIVendorTable::value_type;
        using difference_type = std::ptrdiff_t;
        using pointer = const value_type*;
        using reference = const value_type&;

        const_iterator() = default;
        const_iterator(const qroPCIVendorTable* table, size_t index) : table(table), index(index) { load(); }
        reference operator*() const { return current; }
        pointer operator->() const { return &current; }
        const_iterator& operator++() { ++index; load(); return *this; }
        const_iterator& operator--() { --index; load(); return *this; }
        const_iterator operator++(int) { const_iterator before = *this; ++*this; return before; }
        bool operator==(const const_iterator& other) const { return index == other.index; }
        bool operator!=(const const_iterator& other) const { return index != other.index; }

    private:
        void load();
        const qroPCIVendorTable* table = nullptr;
        size_t index = 0;
        value_type current;
    };

    constexpr qroPCIVendorTable(const Row* rows, size_t rowCount, const char* names)
        : rows(rows), rowCount(rowCount), names(names) {}

    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, rowCount); }
    const_iterator find(std::string_view id) const;
    size_t count(std::string_view id) const { return find(id) == end() ? 0 : 1; }
    size_t size() const { return rowCount; }
    // The name of the id; empty when the table has none (never throws).
    std::string_view at(std::string_view id) const;

private:
    const Row* rows;
    size_t rowCount;
    const char* names;
};
