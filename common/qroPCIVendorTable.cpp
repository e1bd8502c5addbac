/*
 * Lookups are a binary search over the sorted rows, and the iterator builds its id and name views
 * from the row it stands on.
 */
#include "common/qroPCIVendorTable.h"

#include <algorithm>

void qroPCIVendorTable::const_iterator::load() {
    // The end position has no row to read, so it carries two empty views.
    if (table == nullptr || index >= table->rowCount) {
        current = value_type();
        return;
    }
    const Row& row = table->rows[index];
    current = value_type(std::string_view(row.id, sizeof row.id), std::string_view(table->names + row.name));
}

qroPCIVendorTable::const_iterator qroPCIVendorTable::find(std::string_view id) const {
    if (id.size() != sizeof(Row::id))
        return end();
    const Row* last = rows + rowCount;
    // Ids compare as bytes, so "10DE" does not find a row stored as "10de".
    const Row* found = std::lower_bound(rows, last, id, [](const Row& row, std::string_view key) {
        return std::string_view(row.id, sizeof row.id) < key;
    });
    // lower_bound gives the first row not below the id, which may belong to another id.
    if (found == last || std::string_view(found->id, sizeof found->id) != id)
        return end();
    return const_iterator(this, static_cast<size_t>(found - rows));
}

std::string_view qroPCIVendorTable::at(std::string_view id) const {
    const_iterator found = find(id);
    return found == end() ? std::string_view() : found->second;
}
