#pragma once

#include <memory>
#include <string>
#include <vector>

#include "fielddef.h"
#include "variant.h"

namespace talvex {

// A record-set filter expression compiled against a field list.
class TRecordFilter {
public:
    struct TNode;
    ~TRecordFilter();

    // Returns null and sets error when the text does not parse or names an unknown column.
    static std::unique_ptr<TRecordFilter> Compile(const std::string& text,
                                                  const std::vector<TFieldDef>& fields, std::string& error);
    bool Matches(const std::vector<TVariant>& row) const;

private:
    TRecordFilter() = default;
    std::unique_ptr<TNode> FRoot; // null: everything passes
};

} // namespace talvex
