// effect_arguments.h — script arguments taken from the plug-in's effect
// table, so that a suite covers every effect of the table with no edit of its
// own.
#pragma once

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "effects/effect_table.h"
#include "engine.h"
#include "native_class.h"

namespace effects {
// Shows a case's effect by its script class in a test's failure message.
inline void PrintTo(const EffectDescription *effect, std::ostream *os) { *os << effect->ScriptClass; }
}  // namespace effects

namespace effect_arguments {

// `value` as a script passes a parameter of `type` (a truth value as 0 or 1).
inline tTJSVariant ScriptValue(effects::ValueType type, double value) {
  if (type == effects::ValueType::Real) return standin::VariantOf(value);
  return standin::VariantOf(static_cast<tTVInteger>(std::llround(value)));
}

// Each parameter's example value, in order: the arguments of a typical call.
inline standin::Arguments Examples(effects::List<effects::ParameterDescription> parameters) {
  standin::Arguments args;
  for (const effects::ParameterDescription &p : parameters) args.push_back(ScriptValue(p.Type, p.Example));
  return args;
}

// The constructor's arguments, each parameter at its example.
inline standin::Arguments ExampleConstructorArguments(const effects::EffectDescription &effect) {
  return Examples(effect.ConstructorParameters);
}

// An entry of the table, as the parameter of a suite with one case per effect.
using Effect = const effects::EffectDescription *;

// Every entry of the table, in declaration order.
inline std::vector<Effect> TableEffects() {
  std::vector<Effect> all;
  for (const effects::EffectDescription &effect : effects::kEffectTable) all.push_back(&effect);
  return all;
}

// Names a case whose parameter is an Effect by its script class.
struct ScriptClassOfCase {
  template <class Info>
  std::string operator()(const Info &info) const {
    return info.param->ScriptClass;
  }
};

// Every script class of the table, in declaration order.
inline std::vector<std::u16string> EffectClasses() {
  std::vector<std::u16string> classes;
  for (const effects::EffectDescription &effect : effects::kEffectTable)
    classes.push_back(standin::U16(effect.ScriptClass));
  return classes;
}

}  // namespace effect_arguments
