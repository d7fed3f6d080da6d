#include "swobject.h"

#include <algorithm>

namespace talvex {

TSWObject::TSWObject(TSWObject* AOwner) : FOwner(AOwner) {
    if (FOwner)
        FOwner->FOwned.push_back(this);
}

TSWObject::~TSWObject() {
    // Children unregister themselves as they go, so take the list first.
    std::vector<TSWObject*> owned;
    owned.swap(FOwned);
    for (auto it = owned.rbegin(); it != owned.rend(); ++it) {
        (*it)->FOwner = nullptr;
        delete *it;
    }
    if (FOwner) {
        auto& siblings = FOwner->FOwned;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
}

} // namespace talvex
