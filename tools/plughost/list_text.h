// list_text.h — how `plughost list` words the effect table's entries; the
// effect page (`plughost page`) uses the same words.
#pragma once

#include <string>

#include "effects/effect_table.h"

namespace plughost {

// "integer", "real" or "truth value".
const char *TypeName(effects::ValueType type);
// A value as `list` prints it: "true"/"false", integers plainly, reals
// always with a point or an exponent ("1.0", "0.25").
std::string Number(effects::ValueType type, double value);
// "gain: real (linear gain), default 1.0, useful 0.25 to 4.0 - 1.0 flat, ..."
std::string DescribeParameter(const effects::ParameterDescription &p);
// "read-only property", "property" or "method".
const char *KindName(effects::MemberKind kind);

}  // namespace plughost
