#pragma once
// The query language of scopes: one term KEY=VALUE[,VALUE...] compiled once into a record
// predicate, and the combinators that join it with a scope's other selectors.
//
// Keys: "Size", "Sizes", "Modified", "Extension", "Format", "Class", "Mime", "Duplicates", or
// NAMESPACE:NAME for any metadata field. The empty query selects everything; text that does
// not compile selects nothing.
#include <functional>
#include <string_view>
#include <vector>

#include "metadata/record.h"
#include "sorrelby/v1/sorrelby.pb.h"

namespace sorrelby {

// A predicate over one record; an absent record is passed as nullptr. Pure and stateless,
// so it may be called from any thread while the caller keeps the record alive.
using QueryFunc = std::function<bool(const Record*)>;

// Compiles a query text; never fails (see the file comment).
QueryFunc ParseQuery(std::string_view query);

// a and then b; b is not called when a is false. An empty operand is left out.
QueryFunc JointQuery(QueryFunc a, QueryFunc b);
// a, or else b. An empty operand is left out.
QueryFunc OrQuery(QueryFunc a, QueryFunc b);
// True when the record's kind is listed (an absent record counts as RECORD_TYPE_UNSPECIFIED).
QueryFunc RecordTypQuery(std::vector<::sorrelby::v1::RecordType> typs);
// True for a present record of kind ROOT.
bool RootQuery(const Record* rec);
bool trueQuery(const Record* rec);
bool falseQuery(const Record* rec);

// The extension of a path, without the dot: the text after the last "." of the last path
// element ("/" and "\" both separate elements). Empty when the last element has no "." or
// ends in one. A view into `path`.
std::string_view Extension(std::string_view path);

}  // namespace sorrelby
