#pragma once
// A node of a mirrored sysfs tree: one element (or none) and its ordered
// children, all owned by the node.

#include "common/SysFsElement.h"

#include <vector>

class SysFsTreeElement {
public:
    SysFsTreeElement();
    explicit SysFsTreeElement(SysFsElement* element);
    ~SysFsTreeElement();
    SysFsTreeElement(const SysFsTreeElement&) = delete;
    SysFsTreeElement& operator=(const SysFsTreeElement&) = delete;

    void setElement(SysFsElement* element);
    SysFsElement* getElement() const;
    void addChildtoBack(SysFsTreeElement* child);
    const std::vector<SysFsTreeElement*>& getChildren() const;

private:
    SysFsElement* element_ = nullptr;
    std::vector<SysFsTreeElement*> children_;
};
