#pragma once
// Load-time registries of the storage framework: the controller factories
// (qroRegistryManager<IqroStorageControllerFactory*>) and the controller
// classes (qroRegistryManager<_QRO_STORAGE_CONTROLLER_CLASS_METADATA>).
// A unit registers with a static registration object:
//
//     static qroRegistryManager<IqroStorageControllerFactory*> registration(&factory);
//
// The registry is made on first use, so registration works in any order of
// static initialisation. It is written only then and read afterwards, so it
// takes no lock.

#include <algorithm>
#include <vector>

#include "storage/controller/qroStorageControllerClassMetadata.h"

// Entries are the same when the pointers are; class records when their names are.
template <typename T>
bool qroRegistrySameEntry(const T& a, const T& b) {
    return a == b;
}
inline bool qroRegistrySameEntry(const _QRO_STORAGE_CONTROLLER_CLASS_METADATA& a,
                                 const _QRO_STORAGE_CONTROLLER_CLASS_METADATA& b) {
    return a.className == b.className;
}

template <typename T>
class qroRegistryManager {
public:
    // An entry registered again replaces the earlier one and moves to the end.
    explicit qroRegistryManager(T item) {
        std::vector<T>& registry = _registryList();
        registry.erase(std::remove_if(registry.begin(), registry.end(),
                                      [&item](const T& entry) { return qroRegistrySameEntry(entry, item); }),
                       registry.end());
        registry.push_back(std::move(item));
    }

    static std::vector<T>& _registryList() {
        static std::vector<T> registry;
        return registry;
    }
};
