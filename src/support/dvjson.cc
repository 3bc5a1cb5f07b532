#include "support/dvjson.h"

#include <cstdlib>
#include <limits>
#include <new>
#include <utility>

namespace DvJson {

// ---- Handle ----

Handle Handle::operator[](const std::u16string& name) {
  if (value_ == nullptr) return Handle();
  if (value_->kind() != kKindObject) {
    if (parent_ == nullptr || value_->slot_.where == Slot::kTop) return Handle();
    // Called on a value itself: the replacement below destroys *this, so
    // work on a copy of the handle.
    if (static_cast<const Handle*>(value_) == this) return Handle(*this)[name];
    // Put an empty object where the value was, in the same member entry or
    // at the same index, and let this handle designate it.
    auto object = std::make_unique<ValueObject>(parent_);
    Value* old = value_;
    object->slot_ = old->slot_;
    if (old->slot_.where == Slot::kMember) {
      old->slot_.member->second = object.get();
    } else {
      static_cast<ValueArray*>(parent_)->elements_[old->slot_.index] = object.get();
    }
    value_ = object.release();
    delete old;
  }
  auto* object = static_cast<ValueObject*>(value_);
  auto it = object->members_.find(name);
  if (it == object->members_.end()) {
    Value* member = object->Insert(name, std::make_unique<ValueNull>(object));
    return Handle(object, member);
  }
  return Handle(object, it->second);
}

// ---- ValueArray ----

ValueArray::~ValueArray() {
  for (uint32_t i = 0; i < count_; ++i) delete elements_[i];
  std::free(elements_);
}

void ValueArray::Reserve(uint32_t needed) {
  if (needed <= capacity_) return;
  uint32_t grown = capacity_ + 5u;
  if (grown < needed || grown < capacity_) grown = needed;
  // realloc lets the allocator extend a large block in place (by remapping
  // pages) instead of copying it at every step of 5.
  void* block = std::realloc(elements_, static_cast<size_t>(grown) * sizeof(Value*));
  if (block == nullptr) throw std::bad_alloc();
  elements_ = static_cast<Value**>(block);
  capacity_ = grown;
}

void ValueArray::Append(std::unique_ptr<Value> value) {
  if (count_ == std::numeric_limits<uint32_t>::max()) throw std::bad_alloc();
  Reserve(count_ + 1);
  value->slot_.where = Slot::kElement;
  value->slot_.index = count_;
  elements_[count_++] = value.release();
}

// ---- ValueObject ----

ValueObject::~ValueObject() {
  for (auto& member : members_) delete member.second;
}

Value* ValueObject::Find(const std::u16string& name) const {
  auto it = members_.find(name);
  return it == members_.end() ? nullptr : it->second;
}

Value* ValueObject::Insert(const std::u16string& name, std::unique_ptr<Value> value) {
  auto it = members_.find(name);
  if (it == members_.end()) {
    it = members_.emplace(name, nullptr).first;
  } else {
    delete it->second;
    it->second = nullptr;
  }
  value->slot_.where = Slot::kMember;
  value->slot_.member = it;
  it->second = value.release();
  return it->second;
}

// ---- Document ----

Handle Document::operator[](const std::u16string& name) {
  if (value_ == nullptr) value_ = new ValueObject(nullptr);
  return Handle::operator[](name);
}

void Document::Clear() {
  delete value_;
  value_ = nullptr;
}

}  // namespace DvJson
