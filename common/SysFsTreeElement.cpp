/*
 * Forms an owning tree in which deleting a node deletes its element and, through the children's
 * destructors, the whole subtree.
 */
#include "common/SysFsTreeElement.h"

SysFsTreeElement::SysFsTreeElement() = default;

SysFsTreeElement::SysFsTreeElement(SysFsElement* element) : element_(element) {}

SysFsTreeElement::~SysFsTreeElement() {
    delete element_;
    for (SysFsTreeElement* child : children_)
        delete child;
}

// The node owns its element, so a replaced one is released.
void SysFsTreeElement::setElement(SysFsElement* element) {
    // Setting the same element again must not delete it, or the node would keep a dangling
    // pointer.
    if (element != element_)
        delete element_;
    element_ = element;
}

SysFsElement* SysFsTreeElement::getElement() const {
    return element_;
}

void SysFsTreeElement::addChildtoBack(SysFsTreeElement* child) {
    children_.push_back(child);
}

const std::vector<SysFsTreeElement*>& SysFsTreeElement::getChildren() const {
    return children_;
}
