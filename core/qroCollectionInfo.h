/*
 * Keeps three independent values that setters overwrite and getters return by copy; nothing is
 * checked on the way in.
 */
#pragma once
// Facts about one collection of the host inventory.

#include <string>

class qroCollectionInfo {
public:
    void setCollectionType(std::string value) { CollectionType = std::move(value); }
    std::string getCollectionType() const { return CollectionType; }
    void setCollectionFrequencyMin(int value) { CollectionFrequencyMin = value; }
    int getCollectionFrequencyMin() const { return CollectionFrequencyMin; }
    void setLastCollection(std::string value) { LastCollection = std::move(value); }
    std::string getLastCollection() const { return LastCollection; }

private:
    std::string CollectionType;
    // Starts at 0, so a reader cannot tell an unset frequency from one set to 0.
    int CollectionFrequencyMin = 0;
    std::string LastCollection;
};
