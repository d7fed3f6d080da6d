#pragma once

#include <string>
#include <vector>

namespace talvex {

// Base of the long-lived service objects: freeing the owner frees what it owns,
// and every object keeps the text of its last failure.
class TSWObject {
public:
    explicit TSWObject(TSWObject* AOwner = nullptr);
    virtual ~TSWObject();
    TSWObject(const TSWObject&) = delete;
    TSWObject& operator=(const TSWObject&) = delete;

    TSWObject* Owner() const { return FOwner; }
    const std::string& GetLastError() const { return FLastError; }

protected:
    void SetLastError(std::string text) { FLastError = std::move(text); }

    std::string FLastError;
    TSWObject* FOwner;

private:
    std::vector<TSWObject*> FOwned;
};

} // namespace talvex
