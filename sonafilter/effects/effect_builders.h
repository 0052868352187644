// effect_builders.h — the words effect_table.cpp writes its entries in: each
// entry reads as a description, field by field, with no positional list.
//
//   constexpr ParameterDescription kRoomSize =
//       Real("roomSize").Default(0.75).Range(0.0, 1.0).Meaning("room size").Example(0.9);
//   constexpr MemberDescription kMembers[] = {kInterface, Property(kRoomSize).Meaning("room size (real)")};
//   constexpr EffectDescription kEffects[] = {Effect("StkFreeVerb").Summary("...").Members(kMembers)};
//
// Every builder is a literal value: each call answers a copy with one field
// set, so whole entries are constant expressions.
#pragma once

#include "effects/effect_table.h"

namespace effects {

// What every builder shares: the description so far, and a copy of the
// builder with one field of it set.
template <class Self, class Description>
class Builder {
 public:
  constexpr operator Description() const { return Built; }

 protected:
  constexpr Builder() = default;
  constexpr explicit Builder(const Description &from) : Built(from) {}
  template <class Field, class Value>
  constexpr Self With(Field Description::*field, Value value) const {
    Self copy = static_cast<const Self &>(*this);
    copy.Built.*field = value;
    return copy;
  }
  Description Built = {};
};

class Parameter : public Builder<Parameter, ParameterDescription> {
 public:
  constexpr Parameter(const char *name, ValueType type) {
    Built.Name = name;
    Built.Type = type;
  }
  // Another parameter's description, to build on.
  constexpr explicit Parameter(const ParameterDescription &from) : Builder(from) {}
  constexpr Parameter Default(double value) const { return With(&ParameterDescription::Default, value); }
  constexpr Parameter Unit(const char *unit) const { return With(&ParameterDescription::Unit, unit); }
  constexpr Parameter Meaning(const char *line) const { return With(&ParameterDescription::Meaning, line); }
  constexpr Parameter Example(double value) const { return With(&ParameterDescription::Example, value); }
  // The useful range, where the effect sounds as meant.
  constexpr Parameter Range(double least, double most) const {
    return With(&ParameterDescription::UsefulMin, least).With(&ParameterDescription::UsefulMax, most);
  }
  // Values beyond the useful range that the effect must survive.
  template <size_t N>
  constexpr Parameter Outside(const double (&values)[N]) const {
    return With(&ParameterDescription::Outside, List<double>(values));
  }
  // The tail length in milliseconds, read at the next attach.
  constexpr Parameter TailLength() const { return With(&ParameterDescription::Role, ParameterRole::TailMs); }
  // Selects which of several settings a call addresses.
  constexpr Parameter Selector() const { return With(&ParameterDescription::Role, ParameterRole::Index); }
  // Read back through the query method `member` called with `index`.
  constexpr Parameter ReadByQuery(const char *member, int index) const {
    return With(&ParameterDescription::ReadBy, ReadBack{ReadBackKind::Query, member, index});
  }
  // Read back from what the engine hears (no member reads it).
  constexpr Parameter ReadByListening(ReadBackKind kind) const {
    return With(&ParameterDescription::ReadBy, ReadBack{kind, nullptr, 0});
  }
};

constexpr Parameter Integer(const char *name) { return Parameter(name, ValueType::Integer); }
constexpr Parameter Real(const char *name) { return Parameter(name, ValueType::Real); }
constexpr Parameter Boolean(const char *name) { return Parameter(name, ValueType::Boolean); }

class Member : public Builder<Member, MemberDescription> {
 public:
  constexpr Member(const char *name, MemberKind kind, const char *signature) {
    Built.Name = name;
    Built.Kind = kind;
    Built.Signature = signature;
  }
  constexpr Member Meaning(const char *line) const { return With(&MemberDescription::Meaning, line); }
  // The arguments, in order, all required unless RequiredArguments says
  // fewer (before or after this call).
  template <size_t N>
  constexpr Member Takes(const ParameterDescription (&parameters)[N]) const {
    const Member taking = With(&MemberDescription::Parameters, List<ParameterDescription>(parameters));
    return RequiredGiven ? taking : taking.With(&MemberDescription::Required, N);
  }
  // Calls with fewer arguments than `count` do nothing or fail; the rest are optional.
  constexpr Member RequiredArguments(size_t count) const {
    Member counted = With(&MemberDescription::Required, count);
    counted.RequiredGiven = true;
    return counted;
  }
  // The one argument, required unless RequiredArguments says otherwise.
  constexpr Member Takes(const ParameterDescription &parameter) const {
    const Member taking = With(&MemberDescription::Parameters, List<ParameterDescription>(parameter));
    return RequiredGiven ? taking : taking.With(&MemberDescription::Required, size_t{1});
  }
  // The value a property holds.
  constexpr Member Holds(const ParameterDescription &value) const {
    return With(&MemberDescription::Parameters, List<ParameterDescription>(value));
  }

 private:
  bool RequiredGiven = false;  // RequiredArguments was called
};

// A getter only; scripts write it as its name.
constexpr Member ReadOnlyProperty(const char *name) { return Member(name, MemberKind::ReadOnlyProperty, name); }
// A read and written property holding `value` (a constant of static storage).
constexpr Member Property(const ParameterDescription &value) {
  return Member(value.Name, MemberKind::Property, value.Name).Holds(value);
}
constexpr Member Method(const char *name, const char *signature) {
  return Member(name, MemberKind::Method, signature);
}
constexpr Member QueryMethod(const char *name, const char *signature) {
  return Member(name, MemberKind::QueryMethod, signature);
}

class Effect : public Builder<Effect, EffectDescription> {
 public:
  // The script class; the native class is named the same unless Native says otherwise.
  constexpr explicit Effect(const char *scriptClass) {
    Built.ScriptClass = scriptClass;
    Built.NativeClass = scriptClass;
  }
  constexpr Effect Native(const char *nativeClass) const { return With(&EffectDescription::NativeClass, nativeClass); }
  constexpr Effect Summary(const char *line) const { return With(&EffectDescription::Summary, line); }
  // As a script writes it, optional arguments in [], and its parameters in argument order.
  template <size_t N>
  constexpr Effect Constructor(const char *signature, const ParameterDescription (&parameters)[N]) const {
    return With(&EffectDescription::Constructor, signature)
        .With(&EffectDescription::ConstructorParameters, List<ParameterDescription>(parameters));
  }
  template <size_t N>
  constexpr Effect Members(const MemberDescription (&members)[N]) const {
    return With(&EffectDescription::Members, List<MemberDescription>(members));
  }
  constexpr Effect DefaultTailMs(unsigned ms) const { return With(&EffectDescription::DefaultTailMs, ms); }
  // The output is stereo whatever the input (otherwise it has the input's channels).
  constexpr Effect AlwaysStereo() const { return With(&EffectDescription::StereoOutput, true); }
  constexpr Effect Example(const char *expression) const { return With(&EffectDescription::Example, expression); }
  constexpr Effect Declare(DeclareHook hook) const { return With(&EffectDescription::Declare, hook); }
};

// N copies of `parameter`, the i-th read back through `query` with index i
// (the equalizer's band gains).
template <size_t N>
struct ParameterRow {
  ParameterDescription Items[N];
};
template <size_t N>
constexpr ParameterRow<N> EachReadByQuery(const ParameterDescription &parameter, const char *query) {
  ParameterRow<N> row{};
  for (size_t i = 0; i < N; ++i) row.Items[i] = Parameter(parameter).ReadByQuery(query, static_cast<int>(i));
  return row;
}

}  // namespace effects
