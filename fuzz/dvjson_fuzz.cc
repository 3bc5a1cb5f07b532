// Fuzz target for the JSON parser: the input's byte pairs are UTF-16LE units.
// Any text parses or fails without a crash; a failure leaves the document
// empty with a known code at a position inside the text; a success gives a
// tree whose parent and slot links are consistent.
//
// Built with -DZPC_BUILD_FUZZ=ON under clang; scripts/fuzz.sh builds and runs it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "support/dvjson.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

void CheckTree(const DvJson::Value* value, const DvJson::Value* parent) {
  Check(value->parent() == parent);
  Check(value->value() == value);
  if (auto* array = DvJson::Handle(const_cast<DvJson::Value*>(parent),
                                   const_cast<DvJson::Value*>(value))
                        .As<DvJson::ValueArray>()) {
    Check(array->count() <= array->capacity());
    for (uint32_t i = 0; i < array->count(); ++i) {
      Check(array->at(i)->slot().where == DvJson::Slot::kElement);
      Check(array->at(i)->slot().index == i);
      CheckTree(array->at(i), value);
    }
  } else if (value->kind() == DvJson::kKindObject) {
    auto* object = static_cast<const DvJson::ValueObject*>(value);
    for (auto it = object->members().begin(); it != object->members().end(); ++it) {
      Check(it->second->slot().where == DvJson::Slot::kMember);
      Check(it->second->slot().member == it);
      CheckTree(it->second, value);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::u16string text;
  for (size_t i = 0; i + 1 < size; i += 2) {
    const char16_t unit = static_cast<char16_t>(data[i] | data[i + 1] << 8);
    if (unit == 0) break;
    text.push_back(unit);
  }
  DvJson::Document doc;
  if (doc.Parse(text.c_str())) {
    CheckTree(doc.root(), nullptr);
    doc[u"viplevel"];  // member access never fails on a tree with a root
  } else {
    Check(doc.root() == nullptr);
    const int32_t code = doc.error().code;
    Check(code >= DvJson::ErrObjectOpen && code <= DvJson::ErrArrayOpen && code != 2);
    Check(doc.error().line >= 1 && doc.error().column >= 1);
    Check(static_cast<size_t>(doc.error().line) <= text.size() + 1);
  }
  return 0;
}
