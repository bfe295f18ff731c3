#include "engine/sender_table.h"

namespace vorlap {

SenderRecord* SenderTable::find(const SenderId& id) {
  for (std::size_t i = 0; i < kCapacity; ++i) {
    // The mark is tested first because a forgotten record keeps its old id.
    if (used_[i] && records_[i].id == id) {
      return &records_[i];
    }
  }
  return nullptr;
}

SenderRecord* SenderTable::place(const SenderId& id) {
  std::size_t chosen = kCapacity;
  for (std::size_t i = 0; i < kCapacity; ++i) {
    if (!used_[i]) {
      // A free place wins even over an idle one already chosen: with place 0 idle and place 3
      // free, 3 is taken.
      chosen = i;
      break;
    }
    if (!records_[i].holds && (chosen == kCapacity || records_[i].heard < records_[chosen].heard)) {
      chosen = i;
    }
  }
  if (chosen == kCapacity) {
    return nullptr;
  }
  used_[chosen] = true;
  // Resetting the record keeps the former sender's buttons from being compared with the newcomer's
  // first datagram.
  records_[chosen] = SenderRecord();
  records_[chosen].id = id;
  return &records_[chosen];
}

void SenderTable::forget(const SenderRecord& record) {
  // The index comes from the record's address, so pass the table's own record, not a copy.
  const std::size_t i = static_cast<std::size_t>(&record - records_);
  if (i < kCapacity) {
    used_[i] = false;
  }
}

void SenderTable::clear() {
  for (bool& used : used_) {
    used = false;
  }
}

ButtonBits SenderTable::heldByOthers(const SenderRecord* except) const {
  ButtonBits held;
  forEach([&](const SenderRecord& record) {
    // Compared by address, so a null pointer excludes nobody.
    if (&record != except) {
      held |= ButtonBits::of(record.buttons);
    }
  });
  return held;
}

Released& Released::operator+=(const Released& other) {
  // Counts add up and flags stay set: 1 key plus 2 keys with axes reads "3 keys, joystick axes".
  keys += other.keys;
  joystickButtons += other.joystickButtons;
  pointerMotion = pointerMotion || other.pointerMotion;
  joystickAxes = joystickAxes || other.joystickAxes;
  return *this;
}

namespace {

void addPart(std::string& text, const std::string& part) {
  text += (text.empty() ? "" : ", ") + part;
}

std::string counted(int count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

std::string Released::text() const {
  std::string text;
  if (keys > 0) {
    addPart(text, counted(keys, "key", "keys"));
  }
  if (joystickButtons > 0) {
    addPart(text, counted(joystickButtons, "joystick button", "joystick buttons"));
  }
  if (pointerMotion) {
    addPart(text, "pointer motion");
  }
  if (joystickAxes) {
    addPart(text, "joystick axes");
  }
  return text;
}

}  // namespace vorlap
